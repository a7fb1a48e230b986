// The learner's fixed-depth search against the game search's iterative
// deepening, its edge cases, the quiescence entry and the job runner.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>

#include "evaluate_kppt.h"
#include "learner.h"
#include "multi_think.h"
#include "search_test_util.h"
#include "test_positions.h"

namespace {

using namespace SearchTest;

// Middle-game positions with captures and checks available.
const char* const POSITIONS[] = {
    "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",
    "ln1g3nl/1r1sg1k2/p1pp1s1p1/1p2ppp1p/9/2PPP1PPP/PPS2P3/1KG1G2R1/LN5NL b Bb 31",
    TestPositions::MATSURI_SFEN,
};

class LearnSearch : public SearchFixture {
 protected:
  Position& root(const std::string& sfen) { return SearchSetup::set_root(engine.search, sfen); }
};

TEST_F(LearnSearch, AgreesWithIterativeDeepeningAtTheSameDepth) {
  for (const char* sfen : POSITIONS)
    for (int depth : {1, 2, 3, 5, 6}) {
      reset_search_state();
      Position& pos = root(sfen);
      const std::string before = pos.sfen();
      const Learner::ValueAndPV r = Learner::search(pos, -VALUE_INFINITE, VALUE_INFINITE, depth);
      EXPECT_EQ(pos.sfen(), before);

      reset_search_state();
      const MainThread* th = think_on(sfen, depth_limit(depth));
      ASSERT_FALSE(th->root_moves.empty());
      EXPECT_EQ(r.first, th->root_moves[0].score) << sfen << " depth " << depth;
      ASSERT_FALSE(r.second.empty());
      EXPECT_EQ(r.second, th->root_moves[0].pv) << sfen << " depth " << depth;

      // The line is playable from the root.
      Position p = root(sfen);
      std::vector<StateInfo> st(r.second.size());
      for (size_t i = 0; i < r.second.size(); ++i) {
        ASSERT_TRUE(Learner::is_valid_move(p, r.second[i])) << i;
        p.do_move(r.second[i], st[i]);
      }
    }
}

TEST_F(LearnSearch, DepthZeroAndPositionsWithoutMoves) {
  Position& pos = root(POSITIONS[0]);
  const Learner::ValueAndPV r = Learner::search(pos, -VALUE_INFINITE, VALUE_INFINITE, 0);
  EXPECT_EQ(r.first, -VALUE_INFINITE);
  ASSERT_EQ(r.second.size(), 1u);
  EXPECT_EQ(r.second[0], GenMoveList<GEN_LEGAL>(pos)[0]);
  EXPECT_EQ(context().threads.main()->root_moves.size(), GenMoveList<GEN_LEGAL>(pos).size());

  // Checkmated: a loss and no line, at any depth.
  Position& mated = root("4k4/4G4/4P4/9/9/9/9/9/4K4 w - 1");
  for (int d : {0, 1, 3}) {
    const Learner::ValueAndPV m = Learner::search(mated, -VALUE_INFINITE, VALUE_INFINITE, d);
    EXPECT_EQ(m.first, -VALUE_MATE);
    EXPECT_TRUE(m.second.empty());
  }
}

TEST_F(LearnSearch, NarrowWindowGivesABoundWithoutResearch) {
  // Black wins the rook at once: far above a window of +-50.
  Position& pos = root("4k4/9/9/9/4r4/9/9/9/B7K b - 1");
  for (int d : {1, 2, 3}) {
    const Learner::ValueAndPV r = Learner::search(pos, Value(-50), Value(50), d);
    EXPECT_GE(r.first, 50) << d;
    ASSERT_FALSE(r.second.empty());
    EXPECT_TRUE(Learner::is_valid_move(pos, r.second[0]));
  }
}

TEST_F(LearnSearch, QsearchTakesTheHangingPiece) {
  Position& pos = root("4k4/9/9/9/4r4/9/9/9/B7K b - 1");
  const Learner::ValueAndPV r = Learner::qsearch(pos, -VALUE_INFINITE, VALUE_INFINITE);
  ASSERT_FALSE(r.second.empty());
  EXPECT_EQ(to_usi_string(r.second[0]), "9i5e");
  EXPECT_GT(r.first, 1000);
  // Quiet position: the static value and no line.
  Position& quiet = root(POSITIONS[0]);
  const Learner::ValueAndPV q = Learner::qsearch(quiet, -VALUE_INFINITE, VALUE_INFINITE);
  EXPECT_EQ(q.first, Eval::evaluate(quiet));
  EXPECT_TRUE(q.second.empty());
  EXPECT_EQ(context().limits.infinite, 1);
  EXPECT_TRUE(context().limits.silent);
}

// Hands out work units and counts them.
struct CountingJob : MultiThink {
  void thread_worker(size_t id) override {
    while (get_next_loop_count() != LOOP_END) {
      ++done;
      ids.fetch_or(1u << id);
    }
  }
  std::atomic<uint64_t> done{0};
  std::atomic<uint32_t> ids{0};
};

TEST_F(LearnSearch, GoThinkHandsOutEveryUnitOnceOnEveryThread) {
  // go_think runs the front end's is_ready, which loads the tables once per
  // process: the zero ones, which the other search tests of this process
  // assume.
  if (!std::ifstream("eval_zero/KPP_synthesized.bin")) GTEST_SKIP() << "run from the build directory";
  engine.options["EvalDir"] = std::string("eval_zero");
  CountingJob job;
  job.settings = job_settings(engine);
  job.loop_max = 1000;
  testing::internal::CaptureStdout();
  job.go_think();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("..all works..done!!\n"), std::string::npos) << out;
  EXPECT_EQ(job.done, 1000u);
  EXPECT_EQ(job.ids, (1u << context().threads.size()) - 1);
  EXPECT_EQ(job.get_next_loop_count(), MultiThink::LOOP_END);

  // The shared generator starts from its fixed seed.
  CountingJob a, b;
  EXPECT_EQ(a.rand(), b.rand());
  EXPECT_LT(a.rand(7), 7u);
}

}  // namespace
