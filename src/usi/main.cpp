// Program entry: global tables in dependency order, then the command loop.

#include "cpu_check.h"
#include "program_args.h"
#include "startup.h"
#include "thread.h"
#include "tt.h"
#include "usi.h"

int main(int argc, char* argv[]) {
  CpuCheck::require_supported();  // already done before static initialisation; links it in
  if (USI::print_info_argument(argc, argv)) return 0;
  USI::init(Options);
  USI::init_tables();
  TT.resize(size_t(int(Options["Hash"])));
  Threads.init(size_t(int(Options["Threads"])));
  USI::install_output();
  USI::loop(argc, argv);
  Threads.exit();
  return 0;
}
