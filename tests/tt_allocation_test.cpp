// A transposition table that cannot be allocated ends the engine with the
// failure line and exit code 1.
#include <gtest/gtest.h>

#include "usi_process.h"

namespace {

TEST(TTAllocation, HashTooLargeForMemoryEndsTheEngine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator aborts on a request of this size";
#endif
  // 2^20 MB is 2^35 clusters: far more than any test machine can commit.
  const auto r = UsiTest::run_engine("setoption name Hash value 1048576\nisready\nquit\n");
  EXPECT_EQ(r.rc, 1);
  EXPECT_TRUE(UsiTest::has_line(
      r, "info string Error : Failed to allocate 1048576MB for transposition table. ClusterCount = 34359738368"))
      << r.out;
  EXPECT_FALSE(UsiTest::has_line(r, "readyok"));
}

}  // namespace
