// The "info" lines built from a thread's root moves.

#include <gtest/gtest.h>

#include "bitboard.h"
#include "position.h"
#include "search_context.h"
#include "startup.h"
#include "thread.h"
#include "tt.h"
#include "usi.h"

namespace {

// Compares the exact text of USI::pv with hand-made search results. The fixture builds a private
// search with one thread, then each test fills the root moves, sets the line index, selective
// depth and node count on that thread, and formats. Since time is derived from nodes, every number
// in the expected lines can be worked out by hand.
Move mv(const Position&, const char* s) { return move_from_usi(s); }

// Every test has a search of its own: one thread, a one-megabyte table.
struct UsiPv : ::testing::Test {
  void SetUp() override {
    USI::init_tables();
    ctx.tt.resize(1);
    ctx.threads.init(1);
    // Nodes stand in for milliseconds, so elapsed = nodes + 1 exactly.
    ctx.limits.nodestime = 1;
    // Must come after threads.init, which creates the thread; the pointer is borrowed from ctx.
    th = ctx.threads.main();
    th->root_pos.set(SFEN_HIRATE);
    // USI::pv receives just a position, so this link is how it reaches the thread's root moves and
    // counters.
    th->root_pos.set_this_thread(th);
    th->root_pos.set_nodes_searched(0);
  }

  void root_moves(std::initializer_list<std::tuple<int, int, std::vector<const char*>>> rms) {
    th->root_moves.clear();
    for (const auto& [score, prev, pv] : rms) {
      Search::RootMove rm;
      rm.score = Value(score);
      rm.previous_score = Value(prev);
      for (const char* m : pv) rm.pv.push_back(mv(th->root_pos, m));
      th->root_moves.push_back(rm);
    }
  }

  SearchContext ctx;
  MainThread* th = nullptr;
};

}  // namespace

TEST_F(UsiPv, SingleLine) {
  root_moves({{90, 0, {"7g7f", "3c3d"}}, {-90, 0, {"2g2f"}}});
  th->pv_idx = 0;
  th->sel_depth = 8;
  th->root_pos.set_nodes_searched(999);
  // Scores are scaled by 100/90, so 90 prints as cp 100. With 999 nodes the time is 1000, and 999
  // * 1000 / 1000 gives nps 999.
  EXPECT_EQ(USI::pv(th->root_pos, 5, Value(-1000), Value(1000)),
            "info depth 5 seldepth 8 score cp 100 nodes 999 nps 999 time 1000 pv 7g7f 3c3d");
  th->sel_depth = 2;  // never below the depth
  EXPECT_EQ(USI::pv(th->root_pos, 5, Value(-1000), Value(1000)),
            "info depth 5 seldepth 5 score cp 100 nodes 999 nps 999 time 1000 pv 7g7f 3c3d");
}

TEST_F(UsiPv, BoundsOnlyOnTheSearchedLine) {
  // Both limits count as outside the window: a score equal to beta is a lower bound, one equal to
  // alpha an upper bound, and 50 within 0 to 100 gets no mark.
  struct Case {
    int score, alpha, beta;
    const char* bound;
  } cases[] = {{100, 0, 100, " lowerbound"},
               {150, 0, 100, " lowerbound"},
               {0, 0, 100, " upperbound"},
               {-31997, 0, 100, " upperbound"},
               {50, 0, 100, ""}};
  for (const auto& c : cases) {
    root_moves({{c.score, 0, {"7g7f"}}});
    th->pv_idx = 0;
    th->sel_depth = 0;
    th->root_pos.set_nodes_searched(0);
    EXPECT_EQ(USI::pv(th->root_pos, 3, Value(c.alpha), Value(c.beta)), std::string("info depth 3 seldepth 3 score ") +
                                                                           USI::score_to_usi(Value(c.score)) + c.bound +
                                                                           " nodes 0 nps 0 time 1 pv 7g7f")
        << c.score;
  }
}

TEST_F(UsiPv, MultiPvLinesUseThePreviousIterationBeyondTheSearchedLine) {
  ctx.limits.settings.multi_pv = 3;
  root_moves({{180, 90, {"7g7f"}}, {300, 45, {"2g2f", "8c8d"}}, {-90, -180, {"5i4h"}}});
  th->pv_idx = 1;  // line 1 is being searched, line 2 still shows the last iteration
  th->sel_depth = 0;
  th->root_pos.set_nodes_searched(4999);  // elapsed 5000: hashfull appears
  const std::string hf = " hashfull " + std::to_string(ctx.tt.hashfull());
  EXPECT_EQ(USI::pv(th->root_pos, 4, Value(0), Value(200)),
            "info depth 4 seldepth 4 score cp 200 multipv 1 nodes 4999 nps 999" + hf +
                " time 5000 pv 7g7f\n"
                "info depth 4 seldepth 4 score cp 333 lowerbound multipv 2 nodes 4999 nps 999" +
                hf +
                " time 5000 pv 2g2f 8c8d\n"
                "info depth 3 seldepth 3 score cp -200 multipv 3 nodes 4999 nps 999" +
                hf + " time 5000 pv 5i4h");
}

TEST_F(UsiPv, FewerRootMovesThanMultiPvAndDepthOne) {
  // Three lines are requested but two root moves exist, so the count must be capped at two.
  ctx.limits.settings.multi_pv = 3;
  root_moves({{0, 0, {"7g7f"}}, {0, 0, {"2g2f"}}});
  th->pv_idx = 0;
  th->sel_depth = 0;
  // Depth 1: no previous iteration for the lines not yet searched.
  EXPECT_EQ(USI::pv(th->root_pos, 1, Value(-1), Value(1)),
            "info depth 1 seldepth 1 score cp 0 multipv 1 nodes 0 nps 0 time 1 pv 7g7f");
  th->pv_idx = 1;
  EXPECT_EQ(USI::pv(th->root_pos, 1, Value(-1), Value(1)),
            "info depth 1 seldepth 1 score cp 0 multipv 1 nodes 0 nps 0 time 1 pv 7g7f\n"
            "info depth 1 seldepth 1 score cp 0 multipv 2 nodes 0 nps 0 time 1 pv 2g2f");
  // The index is still 1 here, yet a single line is printed, and without the multipv field.
  ctx.limits.settings.multi_pv = 1;
  EXPECT_EQ(USI::pv(th->root_pos, 2, Value(-1), Value(1)),
            "info depth 2 seldepth 2 score cp 0 nodes 0 nps 0 time 1 pv 7g7f");
}
