// The think driver run in-process through the pool: what it leaves behind
// (draw row, game-length cap, node budget) after a silent search, and two
// engines of one process searching side by side.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine.h"
#include "search_context.h"
#include "startup.h"
#include "position.h"
#include "timeman.h"

namespace {

// Every test has an engine of its own: one thread, a 16 MB table.
struct ThinkInProcess : ::testing::Test {
  // A silent search of sfen with limits, waited for.
  void think(const std::string& sfen, Search::LimitsType limits, bool silent = true) {
    limits.silent = silent;
    Position pos;
    pos.set(sfen);
    testing::internal::CaptureStdout();
    search.time.reset();
    search.threads.start_thinking(pos, limits, StateListPtr());
    search.threads.main()->wait_for_search_finished();
    output = testing::internal::GetCapturedStdout();
  }
  USI::Engine engine{1, 16};
  SearchContext& search = engine.search;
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
    EXPECT_EQ(search.draw_value_table[REPETITION_DRAW][c.us], Value(c.expected)) << c.contempt;
    EXPECT_EQ(search.draw_value_table[REPETITION_DRAW][~c.us], Value(-c.expected)) << c.contempt;
  }
}

TEST_F(ThinkInProcess, SilentSearchPrintsNothingAndCapsTheGameLength) {
  Search::LimitsType limits;
  limits.depth = 2;
  limits.max_game_ply = 5000;
  think(SFEN_HIRATE, limits);
  EXPECT_EQ(output, "");
  // 126 plies beyond the root's ply 1; a shorter game keeps its own length.
  EXPECT_EQ(search.limits.max_game_ply, 127);
  limits.max_game_ply = 50;
  think(SFEN_HIRATE, limits);
  EXPECT_EQ(search.limits.max_game_ply, 50);
  EXPECT_EQ(search.threads.main()->completed_depth, 2);
  ASSERT_FALSE(search.threads.main()->root_moves.empty());
  EXPECT_TRUE(is_ok(search.threads.main()->root_moves[0].pv[0]));
}

TEST_F(ThinkInProcess, NodeBudgetCarriesOver) {
  Search::LimitsType limits;
  limits.settings.nodestime = 10;
  limits.time[BLACK] = 1000;  // 10000 nodes
  limits.byoyomi[BLACK] = limits.byoyomi[WHITE] = 0;
  think(SFEN_HIRATE, limits);
  const int64_t used = int64_t(search.threads.nodes_searched());
  EXPECT_GT(used, 0);
  EXPECT_EQ(search.time.available_nodes, std::max<int64_t>(10000 - used, 0));
  EXPECT_EQ(search.limits.nodestime, 10);
}

// The search reports only through the pool's output: each completed depth
// (below the throttled depths), then one answer with its ponder move; nothing reaches standard output.
TEST_F(ThinkInProcess, ReportsGoThroughThePoolsOutput) {
  std::vector<int> depths;
  std::vector<std::pair<Move, Move>> answers;
  search.threads.output = Search::Output{};
  search.threads.output.pv = [&](const Position& pos, int depth, Value, Value) {
    EXPECT_EQ(pos.this_thread(), search.threads.main());
    depths.push_back(depth);
  };
  search.threads.output.bestmove = [&](Move best, Move ponder) { answers.emplace_back(best, ponder); };
  Search::LimitsType limits;
  limits.depth = 2;
  think(SFEN_HIRATE, limits, false);
  EXPECT_EQ(output, "");
  EXPECT_EQ(depths, (std::vector<int>{1, 2}));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].first, search.threads.main()->root_moves[0].pv[0]);
  EXPECT_TRUE(is_ok(answers[0].second));
}

// A fixed-depth search of sfen on ctx (silent, waited for): its node count.
uint64_t nodes_of(SearchContext& ctx, const Position& pos, int depth) {
  Search::LimitsType limits;
  limits.depth = depth;
  limits.silent = true;
  ctx.time.reset();
  ctx.threads.start_thinking(pos, limits, StateListPtr());
  ctx.threads.main()->wait_for_search_finished();
  return ctx.threads.nodes_searched();
}

// Each engine owns its pool, table, limits and stop flag: one searches a
// fixed depth while the other searches without limit, and counts the nodes
// it counts alone; stopping the second leaves the first alone.
TEST(SearchContexts, TwoEnginesSearchSideBySide) {
  USI::init_tables();
  Position a, b;
  a.set(SFEN_HIRATE);
  b.set("lnsgkgsnl/1r5b1/pppppp1pp/6p2/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL b - 3");
  uint64_t alone;
  {
    USI::Engine e(1, 16);
    alone = nodes_of(e.search, a, 7);
  }
  ASSERT_GT(alone, 0u);

  USI::Engine ea(1, 16), eb(1, 16);
  Search::LimitsType infinite;
  infinite.infinite = 1;
  infinite.silent = true;
  eb.search.time.reset();
  eb.search.threads.start_thinking(b, infinite, StateListPtr());
  EXPECT_EQ(nodes_of(ea.search, a, 7), alone);
  EXPECT_EQ(ea.search.threads.main()->completed_depth, 7);
  EXPECT_FALSE(ea.search.threads.is_searching());
  EXPECT_TRUE(eb.search.threads.is_searching());
  EXPECT_FALSE(eb.search.signals.stop);
  eb.search.signals.stop = true;
  eb.search.threads.main()->wait_for_search_finished();
  EXPECT_FALSE(eb.search.threads.is_searching());
  EXPECT_GT(eb.search.threads.nodes_searched(), 0u);
}

}  // namespace
