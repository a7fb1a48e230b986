// "learn ... test_only": the learner's test measure of one set of tables on
// every record of the files, without learning.
#pragma once

#include <string>
#include <vector>

#include "learner.h"

namespace Learner {

struct QsearchTarget;

// Measures the loaded tables, or those expanded from quick.factor_file when
// it is set, on all records of files (in command order) with the target's
// report_test_loss; learns and saves nothing.
void measure_test_set(const std::vector<std::string>& files, QsearchTarget& quick, const JobSettings& settings);

}  // namespace Learner
