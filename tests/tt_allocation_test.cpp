// A "Hash" the machine cannot give is refused in the middle of a session:
// one line naming the size kept, and the engine goes on with its old table.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "play_process.h"

namespace {

// MB of a size whose table (a power of two) is beyond this machine's memory.
int beyond_memory_mb() {
  std::ifstream f("/proc/meminfo");
  std::string key;
  long long kb = 0;
  while (f >> key >> kb && key != "MemTotal:") f.ignore(64, '\n');
  int mb = 1;
  while (mb < 1048576 && (long long)mb * 1024 < 2 * kb) mb *= 2;
  return mb;
}

TEST(TTAllocation, SizeBeyondMemoryIsRefusedAndTheEngineGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator aborts on a request of this size";
#endif
  for (int mb : {1048576, beyond_memory_mb()}) {
    PlayTest::Engine e;
    e.send("setoption name Threads value 1");
    e.send("setoption name Hash value 64");
    ASSERT_TRUE(e.ready());
    size_t from = e.line_count();
    e.send("setoption name Hash value " + std::to_string(mb));
    e.send("isready");
    const int ready = e.wait_for_line("readyok", 60000, from);
    ASSERT_GE(ready, 0) << mb << " MB";
    const auto lines = e.snapshot();
    int refusals = 0;
    for (size_t i = from; i < size_t(ready); ++i) {
      const std::string& l = lines[i].text;
      if (l.rfind("info string Hash " + std::to_string(mb) + " MB refused: ", 0) == 0 &&
          l.find("; the transposition table keeps 64 MB") == l.size() - 37)
        ++refusals;
      else if (l.rfind("info string evaluation tables", 0) != 0) ADD_FAILURE() << mb << " MB: unexpected line " << l;
    }
    EXPECT_EQ(refusals, 1) << mb << " MB";

    from = e.line_count();
    e.send("position startpos moves 7g7f 3c3d");
    e.send("go depth 6");
    const int bm = e.wait_for_prefix("bestmove", 60000, from);
    ASSERT_GE(bm, 0) << mb << " MB";
    e.send("quit");
    EXPECT_EQ(e.wait_exit(10000), 0) << mb << " MB";
  }
}

}  // namespace
