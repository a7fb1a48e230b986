// Program entry: global tables in dependency order, then the command loop.

#include "startup.h"
#include "thread.h"
#include "tt.h"
#include "usi.h"

int main(int argc, char* argv[]) {
  USI::init(Options);
  USI::init_tables();
  TT.resize(size_t(int(Options["Hash"])));
  Threads.init();
  USI::loop(argc, argv);
  Threads.exit();
  return 0;
}
