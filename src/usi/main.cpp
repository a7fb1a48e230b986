// Program entry: the start-up, then the command loop.

#include "cpu_check.h"
#include "program_args.h"
#include "startup.h"
#include "usi.h"

int main(int argc, char* argv[]) {
  CpuCheck::require_supported();  // already done before static initialisation; links it in
  if (USI::print_info_argument(argc, argv)) return 0;
  USI::start_up();
  USI::loop(argc, argv);
  USI::shut_down();
  return 0;
}
