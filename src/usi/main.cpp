// Program entry: the engine, then the command loop.

#include "cpu_check.h"
#include "engine.h"
#include "program_args.h"
#include "usi.h"

int main(int argc, char* argv[]) {
  CpuCheck::require_supported();  // already done before static initialisation; links it in
  if (USI::print_info_argument(argc, argv)) return 0;
  USI::Engine engine;
  USI::loop(engine, argc, argv);
  return 0;
}
