// The test measure without learning: a fixed test set held apart from all
// training data can then score the tables of any round on the same records.
#include "learner_test_only.h"

#include <algorithm>
#include <fstream>
#include <iostream>

#include "evaluate_kppt.h"
#include "evaluate_kppt_factors.h"
#include "learner_qsearch.h"
#include "search_context.h"
#include "thread.h"

namespace Learner {

void measure_test_set(const std::vector<std::string>& files, QsearchTarget& quick, const JobSettings& settings) {
  const int threads = std::max(settings.threads, 1);
  std::cout << "\ninit.." << std::flush;
  if (settings.prepare) settings.prepare();
  if (!quick.factor_file.empty()) {
    // The same expansion as "evalexpand" and the build's default tables.
    Eval::FactorTables t;
    const std::string err = Eval::read_factor_file(quick.factor_file, t, threads);
    if (!err.empty()) {
      std::cout << "Error! learn: " << err << std::endl;
      return;
    }
    Eval::expand_factors(t, threads);
  }
  std::cout << "\ninit done." << std::endl;

  PSVector test;
  for (const std::string& name : files) {
    std::ifstream f(name, std::ios::binary);
    std::cout << "open filename = " << name << std::endl;
    if (!f) {
      std::cout << "Error! learn: can't open " << name << std::endl;
      return;
    }
    // A truncated last record is dropped, as the reader does.
    for (PackedSfenValue p; f.read(reinterpret_cast<char*>(&p), sizeof(p));) test.push_back(p);
  }
  std::cout << "test_only: " << test.size() << " records" << std::endl;
  if (test.empty()) {
    std::cout << "Error! learn: test_only has no records to measure." << std::endl;
    return;
  }
  quick.report_test_loss(*settings.search, test, threads);
  std::cout << "test_only finished: nothing learnt, nothing saved." << std::endl;
}

}  // namespace Learner
