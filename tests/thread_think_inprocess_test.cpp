// The think driver run in-process through the pool: what it leaves behind
// (draw row, game-length cap, node budget) after a silent search.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "search_setup.h"
#include "timeman.h"

namespace {

struct ThinkInProcess : ::testing::Test {
  static void SetUpTestSuite() { SearchSetup::init_once(16); }
  void SetUp() override { SearchSetup::reset_search_state(); }
  void TearDown() override { Time.available_nodes = 0; }
  // A silent search of sfen with limits, waited for.
  void think(const std::string& sfen, Search::LimitsType limits, bool silent = true) {
    limits.silent = silent;
    Position pos;
    pos.set(sfen);
    testing::internal::CaptureStdout();
    Time.reset();
    Threads.start_thinking(pos, limits, StateListPtr());
    Threads.main()->wait_for_search_finished();
    output = testing::internal::GetCapturedStdout();
  }
  std::string output;
};

TEST_F(ThinkInProcess, ContemptSetsTheDrawRowForTheSideToMove) {
  struct Case {
    int contempt;
    const char* sfen;
    Color us;
    int expected;  // draw value for us; the opponent gets the negation
  };
  const std::string white_to_move = "lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL w - 2";
  const Case cases[] = {
      {10, SFEN_HIRATE.c_str(), BLACK, -9},
      {10, white_to_move.c_str(), WHITE, -9},
      {-30000, SFEN_HIRATE.c_str(), BLACK, 27000},
      {0, SFEN_HIRATE.c_str(), BLACK, 0},
  };
  for (const Case& c : cases) {
    Search::LimitsType limits;
    limits.settings.contempt = c.contempt;
    limits.depth = 1;
    think(c.sfen, limits);
    EXPECT_EQ(Search::drawValueTable[REPETITION_DRAW][c.us], Value(c.expected)) << c.contempt;
    EXPECT_EQ(Search::drawValueTable[REPETITION_DRAW][~c.us], Value(-c.expected)) << c.contempt;
  }
}

TEST_F(ThinkInProcess, SilentSearchPrintsNothingAndCapsTheGameLength) {
  Search::LimitsType limits;
  limits.depth = 2;
  limits.max_game_ply = 5000;
  think(SFEN_HIRATE, limits);
  EXPECT_EQ(output, "");
  // 126 plies beyond the root's ply 1; a shorter game keeps its own length.
  EXPECT_EQ(Search::Limits.max_game_ply, 127);
  limits.max_game_ply = 50;
  think(SFEN_HIRATE, limits);
  EXPECT_EQ(Search::Limits.max_game_ply, 50);
  EXPECT_EQ(Threads.main()->completed_depth, 2);
  ASSERT_FALSE(Threads.main()->root_moves.empty());
  EXPECT_TRUE(is_ok(Threads.main()->root_moves[0].pv[0]));
}

TEST_F(ThinkInProcess, NodeBudgetCarriesOver) {
  Search::LimitsType limits;
  limits.settings.nodestime = 10;
  limits.time[BLACK] = 1000;  // 10000 nodes
  limits.byoyomi[BLACK] = limits.byoyomi[WHITE] = 0;
  think(SFEN_HIRATE, limits);
  const int64_t used = int64_t(Threads.nodes_searched());
  EXPECT_GT(used, 0);
  EXPECT_EQ(Time.available_nodes, std::max<int64_t>(10000 - used, 0));
  EXPECT_EQ(Search::Limits.nodestime, 10);
}

// The search reports only through the pool's output: each completed depth
// (below the throttled depths), then one answer with its ponder move; nothing reaches standard output.
TEST_F(ThinkInProcess, ReportsGoThroughThePoolsOutput) {
  const Search::Output saved = Threads.output;
  std::vector<int> depths;
  std::vector<std::pair<Move, Move>> answers;
  Threads.output = Search::Output{};
  Threads.output.pv = [&](const Position& pos, int depth, Value, Value) {
    EXPECT_EQ(pos.this_thread(), Threads.main());
    depths.push_back(depth);
  };
  Threads.output.bestmove = [&](Move best, Move ponder) { answers.emplace_back(best, ponder); };
  Search::LimitsType limits;
  limits.depth = 2;
  think(SFEN_HIRATE, limits, false);
  Threads.output = saved;
  EXPECT_EQ(output, "");
  EXPECT_EQ(depths, (std::vector<int>{1, 2}));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].first, Threads.main()->root_moves[0].pv[0]);
  EXPECT_TRUE(is_ok(answers[0].second));
}

}  // namespace
