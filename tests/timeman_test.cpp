#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "search_context.h"
#include "search_limits.h"
#include "timeman.h"

namespace {

// Every test starts from a timer of its own.
struct TimemanTest : ::testing::Test {
  Timer timer;
  // As the think driver does: cap the game length at ply + 126, then init.
  static Search::LimitsType limits_for(int time, int byoyomi, int inc, int ply) {
    Search::LimitsType l;
    l.time[BLACK] = time;
    l.byoyomi[BLACK] = byoyomi;
    l.inc[BLACK] = inc;
    l.max_game_ply = std::min(l.max_game_ply, ply + 126);
    return l;
  }
};

TEST_F(TimemanTest, DefaultOptionFigures) {
  struct Case {
    int time, byoyomi, inc, ply;
    bool ponder_mode;
    int remain, minimum, optimum, maximum;
  };
  const Case cases[] = {
      {60000, 10000, 0, 0, false, 68880, 1880, 11801, 51880},
      {60000, 10000, 0, 0, true, 68880, 1880, 14751, 51880},
      {0, 5000, 0, 40, false, 3880, 3880, 3880, 3880},
      {600000, 0, 10000, 0, false, 598880, 1880, 20239, 93880},
      {300000, 0, 0, 60, false, 298880, 1880, 5551, 20880},
      // Sudden death with the flag about to fall: never beyond the clock.
      {0, 0, 0, 10, false, 1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    Search::LimitsType l = limits_for(c.time, c.byoyomi, c.inc, c.ply);
    l.ponder_mode = c.ponder_mode;
    timer.init(l, BLACK, c.ply);
    const std::string what = "time " + std::to_string(c.time) + " byoyomi " + std::to_string(c.byoyomi) + " inc " +
                             std::to_string(c.inc) + " ply " + std::to_string(c.ply);
    EXPECT_EQ(timer.remain_time, c.remain) << what;
    EXPECT_EQ(timer.minimum, c.minimum) << what;
    EXPECT_EQ(timer.optimum, c.optimum) << what;
    EXPECT_EQ(timer.maximum, c.maximum) << what;
    EXPECT_EQ(timer.network_delay, 120);
    EXPECT_EQ(timer.minimum_thinking_time, 2000);
    EXPECT_EQ(timer.search_end, 0);
  }
}

// Sudden death, default delays: a clock that cannot pay the minimum thinking
// time for each of the 64 moves to come scales all three times down alike,
// and the maximum becomes the hard limit. With time to spare, or with
// byoyomi or increment, the times stay as specified.
TEST_F(TimemanTest, ShortSuddenDeathClocks) {
  struct Case {
    int time, byoyomi, inc, ply;
    int remain, minimum, optimum, maximum;
  };
  const Case cases[] = {
      {120000, 0, 0, 0, 3833, 1857, 2706, 3833},
      {120000, 0, 0, 90, 3833, 1857, 2706, 3833},
      {30000, 0, 0, 0, 451, 451, 451, 451},
      {5000, 0, 0, 60, 60, 60, 60, 60},
      // A quarter of a short clock is kept back instead of NetworkDelay2.
      {1500, 0, 0, 100, 17, 17, 17, 17},
      {50, 0, 0, 100, 1, 1, 1, 1},
      // Enough for the minimum of every move: as specified.
      {130000, 0, 0, 0, 128880, 1880, 2895, 4880},
      // Byoyomi or increment: as specified, the short clock included.
      {5000, 1000, 0, 60, 4880, 1880, 1942, 1880},
      {30000, 0, 1000, 0, 28880, 1880, 2333, 4880},
  };
  for (const Case& c : cases) {
    Search::LimitsType l = limits_for(c.time, c.byoyomi, c.inc, c.ply);
    timer.init(l, BLACK, c.ply);
    const std::string what = "time " + std::to_string(c.time) + " byoyomi " + std::to_string(c.byoyomi) + " inc " +
                             std::to_string(c.inc) + " ply " + std::to_string(c.ply);
    EXPECT_EQ(timer.remain_time, c.remain) << what;
    EXPECT_EQ(timer.minimum, c.minimum) << what;
    EXPECT_EQ(timer.optimum, c.optimum) << what;
    EXPECT_EQ(timer.maximum, c.maximum) << what;
  }
}

// A whole long game in which every move thinks for its maximum and loses a
// few milliseconds more to lag never runs the clock down to zero.
TEST_F(TimemanTest, SuddenDeathClockLastsTheGame) {
  for (int start : {600000, 120000, 30000, 5000}) {
    int left = start;
    for (int ply = 0; ply < 300; ply += 2) {
      Search::LimitsType l = limits_for(left, 0, 0, ply);
      timer.init(l, BLACK, ply);
      ASSERT_LE(timer.maximum, std::max(left - std::min(1120, left / 4), 1)) << start << " ms, ply " << ply;
      left -= timer.maximum + 2;
      ASSERT_GT(left, 0) << "clock " << start << " ms ran out at ply " << ply;
    }
  }
}

TEST_F(TimemanTest, UsesTheClockOfTheSideToMove) {
  Search::LimitsType l;
  l.time[BLACK] = 1000;
  l.time[WHITE] = 60000;
  l.byoyomi[BLACK] = l.byoyomi[WHITE] = 10000;
  l.max_game_ply = 126;
  timer.init(l, WHITE, 0);
  EXPECT_EQ(timer.remain_time, 68880);
  EXPECT_EQ(timer.optimum, 11801);
}

TEST_F(TimemanTest, GameLengthLimit) {
  // One move to go: all three times are the remaining time.
  Search::LimitsType l = limits_for(60000, 10000, 0, 50);
  l.max_game_ply = 50;
  timer.init(l, BLACK, 50);
  EXPECT_EQ(timer.minimum, 68880);
  EXPECT_EQ(timer.optimum, 68880);
  EXPECT_EQ(timer.maximum, 68880);

  // Beyond the limit: a message, and the previous times stay.
  l.max_game_ply = 47;
  testing::internal::CaptureStdout();
  timer.init(l, BLACK, 50);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("info string max_game_ply is too small."), std::string::npos);
  EXPECT_EQ(timer.minimum, 68880);
  EXPECT_EQ(timer.maximum, 68880);
}

TEST_F(TimemanTest, RandomisedTime) {
  Search::LimitsType l = limits_for(60000, 0, 0, 0);
  l.rtime = 10000;
  timer.init(l, BLACK, 0);
  EXPECT_EQ(timer.minimum, 10000);
  EXPECT_EQ(timer.optimum, 10000);
  EXPECT_EQ(timer.maximum, 10000);
  EXPECT_EQ(timer.remain_time, 10000);

  bool varied = false;
  for (int i = 0; i < 50; ++i) {
    Search::LimitsType l10 = limits_for(60000, 0, 0, 10);
    l10.rtime = 10000;
    timer.init(l10, BLACK, 10);
    ASSERT_GE(timer.optimum, 10000);
    ASSERT_LT(timer.optimum, 15000);
    EXPECT_EQ(timer.minimum, timer.optimum);
    EXPECT_EQ(timer.maximum, timer.optimum);
    varied |= timer.optimum != 10000;
  }
  EXPECT_TRUE(varied);
}

TEST_F(TimemanTest, NodesAsTime) {
  Search::LimitsType l = limits_for(60000, 1000, 0, 0);
  l.settings.nodestime = 600;
  timer.init(l, BLACK, 0);
  EXPECT_EQ(timer.available_nodes, 36000000);
  EXPECT_EQ(l.time[BLACK], 36000000);
  EXPECT_EQ(l.nodestime, 600);
  EXPECT_EQ(l.byoyomi[BLACK], 600000);
  EXPECT_EQ(l.byoyomi[WHITE], 0);

  // The budget carries over: a second move starts from available_nodes.
  timer.available_nodes = 1000000;
  Search::LimitsType l2 = limits_for(60000, 0, 0, 2);
  l2.settings.nodestime = 600;
  timer.init(l2, BLACK, 2);
  EXPECT_EQ(l2.time[BLACK], 1000000);
}

// Under "nodestime" the elapsed time of a search is its pool's node count.
TEST_F(TimemanTest, ElapsedUnderNodesTimeCountsThePoolsNodes) {
  SearchContext ctx;
  ctx.threads.init(2);
  ctx.threads[0]->root_pos.set_nodes_searched(1200);
  ctx.threads[1]->root_pos.set_nodes_searched(34);
  ctx.limits.nodestime = 600;
  ctx.time.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ctx.elapsed(), 1234);
  EXPECT_EQ(ctx.elapsed_from_ponderhit(), 1234);
  ctx.limits.nodestime = 0;
  EXPECT_GE(ctx.elapsed(), 5);
}

// Any 32-bit clock a "go" can pass, also multiplied by "nodestime", gives
// budgets within range (worked out in 64 bits, never wrapped).
TEST_F(TimemanTest, ExtremeClocksStayInRange) {
  struct Case {
    int nodestime;
    int time, byoyomi, inc, rtime;
    int remain, minimum, optimum, maximum;
  };
  const int M = INT_MAX, N = INT_MIN;
  const Case cases[] = {
      {0, M, 30, 0, 0, M - 1090, 1880, 33555326, 167769880},
      {0, M, M, M, 0, M, M, M, M},
      {0, N, 0, 0, 0, 1, 1, 1, 1},
      {0, N, N, N, 0, 100, 100, 100, 100},
      {0, 0, 0, 0, M, M, M, M, M},
      {99999, 1000, M, M, 0, M, M, M, M},
      {99999, 0, 0, 0, M, M, M, M, M},
  };
  for (const Case& c : cases) {
    timer = Timer{};
    Search::LimitsType l = limits_for(c.time, c.byoyomi, c.inc, 0);
    l.rtime = c.rtime;
    l.settings.nodestime = c.nodestime;
    timer.init(l, BLACK, 0);
    const std::string what = "nodestime " + std::to_string(c.nodestime) + " time " + std::to_string(c.time) +
                             " byoyomi " + std::to_string(c.byoyomi) + " inc " + std::to_string(c.inc) + " rtime " +
                             std::to_string(c.rtime);
    EXPECT_EQ(timer.remain_time, c.remain) << what;
    EXPECT_EQ(timer.minimum, c.minimum) << what;
    EXPECT_EQ(timer.optimum, c.optimum) << what;
    EXPECT_EQ(timer.maximum, c.maximum) << what;
  }
}

TEST_F(TimemanTest, ElapsedFollowsTheClock) {
  SearchContext ctx;
  ctx.time.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const int e = ctx.elapsed();
  EXPECT_GE(e, 30);
  EXPECT_LT(e, 2000);
  ctx.time.reset_for_ponderhit();
  EXPECT_LT(ctx.elapsed_from_ponderhit(), ctx.elapsed() + 1);
  EXPECT_LE(ctx.elapsed_from_ponderhit(), 5);
}

}  // namespace
