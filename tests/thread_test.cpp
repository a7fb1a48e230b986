#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine.h"
#include "play_process.h"
#include "thread.h"
#include "usi_option.h"

namespace {

using Search::HalfDensity;
using Search::skip_iteration;

TEST(HalfDensity, RowsAreBalancedRotations) {
  for (const auto& row : HalfDensity) {
    int ones = 0;
    for (int i = 0; i < row.length; ++i) ones += row.flags[size_t(i)];
    EXPECT_EQ(2 * ones, row.length);
  }
  // Rows of one length are rotations of each other.
  for (size_t r = 0; r < HalfDensity.size(); ++r)
    for (size_t q = 0; q < HalfDensity.size(); ++q) {
      if (HalfDensity[r].length != HalfDensity[q].length) continue;
      const int n = HalfDensity[r].length;
      bool rotation = false;
      for (int s = 0; s < n && !rotation; ++s) {
        bool same = true;
        for (int i = 0; i < n; ++i)
          same &= HalfDensity[r].flags[size_t(i)] == HalfDensity[q].flags[size_t((i + s) % n)];
        rotation = same;
      }
      EXPECT_TRUE(rotation) << r << " " << q;
    }
}

TEST(HalfDensity, SlaveDepthSkipping) {
  // Per thread: which of (depth + ply) = 0..7 are skipped.
  struct Case {
    size_t thread_index;
    const char* skips;
  };
  const Case cases[] = {
      {0, "00000000"},  // the main thread never skips
      {1, "01010101"},  // searches even sums
      {2, "10101010"},  // opposite phase: odd sums
      {3, "00110011"},  {7, "00011100"},  {13, "00001111"},
      {20, "10000111"}, {21, "01010101"},  // the cycle starts again
      {22, "10101010"},
  };
  for (const Case& c : cases)
    for (int sum = 0; sum < 8; ++sum) {
      // The game ply shifts the phase like the depth does.
      EXPECT_EQ(skip_iteration(c.thread_index, sum, 0), c.skips[sum] == '1') << c.thread_index << " " << sum;
      EXPECT_EQ(skip_iteration(c.thread_index, 1, sum + 39), skip_iteration(c.thread_index, sum + 40, 0));
    }
}

TEST(ThreadPool, ResizesWithTheThreadsOption) {
  // An engine of its own: the pool is nobody else's.
  USI::Engine engine(1, 1);
  ThreadPool& threads = engine.search.threads;
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.main()->thread_index, 0u);
  EXPECT_EQ(&threads.main()->ctx, &engine.search);
  EXPECT_FALSE(threads.is_searching());

  engine.options["Threads"] = "3";
  ASSERT_EQ(threads.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(threads[i]->thread_index, i);
    EXPECT_EQ(&threads[i]->ctx, &engine.search);
  }
  size_t slaves = 0;
  for (Thread* th : threads.slaves) slaves += th->thread_index != 0;
  EXPECT_EQ(slaves, 2u);
  // Slaves 1 and 2 search depths of opposite parity.
  for (int d = 1; d < 10; ++d) EXPECT_NE(skip_iteration(1, d, 0), skip_iteration(2, d, 0));

  engine.options["Threads"] = "1";
  EXPECT_EQ(threads.size(), 1u);
  engine.options["Threads"] = "0";  // out of range: ignored
  EXPECT_EQ(threads.size(), 1u);

  threads.exit();
  EXPECT_TRUE(threads.empty());
}

// Behaviour of go / stop / ponderhit / quit through the command loop.
struct GoTest : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(e.ready()); }
  void TearDown() override {
    e.send("quit");
    e.wait_exit(10000);
    EXPECT_EQ(e.sanitizer_report(), "");
  }
  PlayTest::Engine e;
};

TEST_F(GoTest, NoLegalMoveResigns) {
  // Black is mated: head gold protected by the pawn behind it.
  e.send("position sfen 8k/9/9/9/9/9/4p4/4g4/4K4 b - 1");
  e.send("go btime 0 wtime 0 byoyomi 1000");
  const int info = e.wait_for_prefix("info depth 0 score ", 10000);
  const int best = e.wait_for_prefix("bestmove", 10000);
  ASSERT_GE(info, 0);
  ASSERT_GE(best, 0);
  EXPECT_LT(info, best);
  EXPECT_EQ(e.snapshot()[size_t(best)].text, "bestmove resign");
}

TEST_F(GoTest, SearchmovesWithoutLegalMoveResigns) {
  e.send("position startpos");
  e.send("go depth 3 searchmoves 5e5d");
  const int best = e.wait_for_prefix("bestmove", 10000);
  ASSERT_GE(best, 0);
  EXPECT_EQ(e.snapshot()[size_t(best)].text, "bestmove resign");
}

TEST_F(GoTest, SearchmovesRestrictTheRoot) {
  e.send("position startpos");
  e.send("go depth 4 searchmoves 1g1f");
  const int best = e.wait_for_prefix("bestmove", 20000);
  ASSERT_GE(best, 0);
  EXPECT_EQ(e.snapshot()[size_t(best)].text.substr(0, 13), "bestmove 1g1f");
}

// A legal move named in searchmoves is searched, also a non-promotion that
// the generation of the search leaves out.
TEST_F(GoTest, SearchmovesTakeNonPromotions) {
  const struct {
    const char* position;
    const char* move;
  } cases[] = {
      {"startpos moves 7g7f 3c3d", "8h2b"},           {"sfen 4k4/9/9/P8/9/9/9/9/4K4 b - 1", "9d9c"},
      {"sfen 4k4/9/9/9/9/9/9/R8/4K4 b - 1", "9h9c"},  {"sfen 4k4/9/9/9/L8/9/9/9/4K4 b - 1", "9e9b"},
      {"sfen 4k4/9/9/9/9/9/9/R8/4K4 b - 1", "9h9c+"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    const size_t from = e.line_count();
    e.send(std::string("position ") + c.position);
    e.send(std::string("go depth 2 searchmoves ") + c.move);
    const int best = e.wait_for_prefix("bestmove", 20000, from);
    ASSERT_GE(best, 0);
    const std::string text = e.snapshot()[size_t(best)].text;
    EXPECT_EQ(text.substr(0, text.find(' ', 9)), std::string("bestmove ") + c.move);
  }
}

TEST_F(GoTest, InfiniteWaitsForStopAndLoopStaysResponsive) {
  e.send("position startpos");
  e.send("go infinite");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const size_t n = e.line_count();
  e.send("isready");
  EXPECT_GE(e.wait_for_line("readyok", 1000, n), 0);
  EXPECT_EQ(e.count_prefix("bestmove"), 0);
  e.send("stop");
  EXPECT_GE(e.wait_for_prefix("bestmove", 3000), 0);
  EXPECT_EQ(e.count_prefix("bestmove"), 1);
}

TEST_F(GoTest, PonderHoldsTheAnswerUntilPonderhit) {
  // A mate in one is found at once, but a ponder search keeps waiting.
  e.send("position sfen 4k4/9/4P4/9/9/9/9/9/4K4 b G 1");
  e.send("go ponder btime 0 wtime 0 byoyomi 1000");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(e.count_prefix("bestmove"), 0);
  e.send("ponderhit");
  const int best = e.wait_for_prefix("bestmove", 3000);
  ASSERT_GE(best, 0);
  EXPECT_EQ(e.snapshot()[size_t(best)].text.substr(0, 13), "bestmove G*5b");
}

TEST_F(GoTest, SecondGoWaitsForTheFirst) {
  e.send("position startpos");
  e.send("go depth 7");
  e.send("go depth 1");
  const int first = e.wait_for_prefix("bestmove", 30000);
  ASSERT_GE(first, 0);
  const int second = e.wait_for_prefix("bestmove", 30000, size_t(first) + 1);
  ASSERT_GE(second, 0);
  // The second search prints its lines only after the first bestmove.
  EXPECT_GE(e.wait_for_prefix("info depth 1 ", 0, size_t(first) + 1), 0);
  EXPECT_LT(e.wait_for_prefix("info depth 1 ", 0, size_t(first) + 1), second);
  EXPECT_EQ(e.count_prefix("bestmove"), 2);
}

// A go that arrives while a search that cannot end by itself runs: the loop
// keeps reading, so the commands that end that search still reach it, and
// the lines after the waiting go run in order once it has started.
TEST_F(GoTest, GoDuringUnendingSearchKeepsTheLoopResponsive) {
  struct Row {
    const char* first;
    const char* second;
    std::vector<std::string> then;  // sent right after the second go
    int bestmoves;                  // expected answers in all
    const char* last_best;          // prefix of the last bestmove, "" = any
    bool quits;
  };
  const Row rows[] = {
      {"go infinite", "go depth 1", {"stop"}, 2, "", false},
      {"go ponder btime 0 wtime 0 byoyomi 200", "go depth 1", {"ponderhit"}, 2, "", false},
      {"go infinite", "go depth 1", {"gameover lose"}, 2, "", false},
      // "quit" ends the running search and drops the waiting go and
      // whatever follows it.
      {"go infinite", "go depth 1", {"quit"}, 1, "", true},
      {"go infinite", "go infinite", {"go depth 1", "quit"}, 1, "", true},
      // A stop or ponderhit read while the go waits also reaches that go.
      {"go nodes 3000000", "go infinite", {"stop"}, 2, "", false},
      {"go nodes 3000000", "go ponder btime 0 wtime 0 byoyomi 200", {"ponderhit"}, 2, "", false},
      // The position after the waiting go applies to the third go only.
      {"go infinite",
       "go depth 1",
       {"position startpos moves 7g7f", "go depth 2 searchmoves 3c3d", "stop"},
       3,
       "bestmove 3c3d",
       false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.first + std::string(" / ") + r.second + " / " + r.then[0]);
    PlayTest::Engine g;
    ASSERT_TRUE(g.ready());
    g.send("setoption name Threads value 2");
    g.send("position startpos");
    g.send(r.first);
    g.send(r.second);
    // The ping is answered while the first search still runs.
    const size_t n = g.line_count();
    g.send("isready");
    EXPECT_GE(g.wait_for_line("readyok", 10000, n), 0);
    EXPECT_EQ(g.count_prefix("bestmove"), 0);
    for (const std::string& c : r.then) g.send(c);
    if (r.quits) {
      EXPECT_EQ(g.wait_exit(20000), 0);
      g.wait_for([](const std::string&) { return false; }, 5000);  // read to the end
    } else {
      int at = -1;
      for (int i = 0; i < r.bestmoves; ++i) {
        // Generous: a 3M-node first search takes tens of seconds in a sanitizer build.
        at = g.wait_for_prefix("bestmove", 120000, size_t(at + 1));
        ASSERT_GE(at, 0) << "answer " << i + 1 << " missing";
      }
      if (*r.last_best) {
        EXPECT_EQ(g.snapshot()[size_t(at)].text.substr(0, 13), r.last_best);
      }
      g.send("quit");
      EXPECT_EQ(g.wait_exit(10000), 0);
    }
    EXPECT_EQ(g.count_prefix("bestmove"), r.bestmoves);
    EXPECT_EQ(g.count_prefix("readyok"), 2);
    EXPECT_EQ(g.sanitizer_report(), "");
  }
}

TEST_F(GoTest, QuitDuringSearchEndsAfterTheBestMove) {
  e.send("position startpos");
  e.send("go infinite");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  e.send("quit");
  EXPECT_EQ(e.wait_exit(5000), 0);
  EXPECT_EQ(e.count_prefix("bestmove"), 1);
}

TEST_F(GoTest, PositionDuringSearchKeepsTheSearchSound) {
  e.send("position startpos moves 7g7f 3c3d 8h2b+");
  e.send("go infinite");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Replaces the loop's records while the search still looks back into them.
  e.send("position startpos moves 2g2f");
  e.send("matsuri");
  e.send("position startpos");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  e.send("stop");
  const int best = e.wait_for_prefix("bestmove", 3000);
  ASSERT_GE(best, 0);
  // White's reply to the bishop exchange: a legal move of that position.
  const std::string mv = e.snapshot()[size_t(best)].text;
  EXPECT_NE(mv, "bestmove resign");
  e.send("isready");
  EXPECT_GE(e.wait_for_line("readyok", 5000), 0);
}

}  // namespace
