// Stands in for the evaluation file code in the fuzz builds: the tables stay
// all zero, which is what the default (zero) files would load. Reading and
// checking 860 MB would cost every "isready" a large part of a second and
// every fuzz process that much memory; the file code is not under test here.
#include "evaluate_kppt.h"

namespace Eval {

uint32_t eval_sum = 0;

std::string eval_file_path(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

void load_eval_impl(const std::string&, TableStorage) {}
void load_eval(const std::string&, TableStorage) {}
uint32_t calc_check_sum() { return 0; }
void is_ready_eval(const std::string&, TableStorage) {}

}  // namespace Eval
