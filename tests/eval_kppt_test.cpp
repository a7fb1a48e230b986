// KPPT sums: full computation against the scalar loops, the value formula,
// and the differential update along random games.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "bitboard.h"
#include "eval_test_util.h"
#include "evaluate_kppt.h"
#include "movegen.h"
#include "position.h"
#include "startup.h"
#include "test_positions.h"

namespace {

using namespace EvalTest;

class EvalKppt : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    USI::init_tables();
    ASSERT_TRUE(Eval::init_mir_inv_tables());
  }
};

// Random legal move, or MOVE_NONE when there is none.
Move random_move(const Position& pos, PRNG& rng) {
  GenMoveList<GEN_LEGAL_ALL> ml(pos);
  if (ml.size() == 0) return MOVE_NONE;
  return ml.at(rng.rand(ml.size()));
}

TEST_F(EvalKppt, ValueFormulaTruncatesTowardZero) {
  struct Case {
    int board, turn;
    Color stm;
    int value;
  } cases[] = {
      {-31, 0, BLACK, 0}, {-33, 0, BLACK, -1}, {33, 0, BLACK, 1},  {64, 0, WHITE, -2},
      {0, -31, WHITE, 0}, {32, 32, WHITE, 0},  {32, 32, BLACK, 2}, {-64, 1, WHITE, 2},
  };
  for (const Case& c : cases) {
    Eval::KpptSum s{};
    // Spread the parts over the three pairs: board = b - w + k, turn = b + w + k.
    s.bkpp = {c.board + 5, c.turn - 3};
    s.wkpp = {7, 1};
    s.kk_kkp = {c.board - (c.board + 5) + 7, c.turn - (c.turn - 3) - 1};
    EXPECT_EQ(s.value(c.stm), c.value) << c.board << " " << c.turn << " " << c.stm;
  }
}

TEST_F(EvalKppt, KpptSumLanesAndMarker) {
  Eval::KpptSum a{}, b{};
  a.bkpp = {1, 2};
  a.wkpp = {3, 4};
  a.kk_kkp = {5, 6};
  b.bkpp = {10, 20};
  b.wkpp = {30, 40};
  b.kk_kkp = {50, 60};
  const Eval::KpptSum c = b - a + b;
  EXPECT_EQ(c.bkpp, (std::array<int32_t, 2>{19, 38}));
  EXPECT_EQ(c.wkpp, (std::array<int32_t, 2>{57, 76}));
  EXPECT_EQ(c.kk_kkp, (std::array<int32_t, 2>{95, 114}));
  EXPECT_TRUE(c.computed());
  a.mark_not_computed();
  EXPECT_FALSE(a.computed());
  EXPECT_EQ(a.bkpp[0], Eval::SUM_NOT_COMPUTED);
}

// Positions without both kings must not index the king tables: material
// alone, without the kings, so that the value stays far from the mate range.
TEST_F(EvalKppt, MissingKingsGiveMaterialOnly) {
  const struct {
    const char* sfen;
    int value;
  } cases[] = {
      {"9/9/9/9/9/9/9/9/9 b - 1", 0},
      {"9/9/9/9/9/9/9/9/9 b P 1", 90},
      {"4k4/9/9/9/9/9/9/9/9 w 2G 1", -1080},
      {"9/9/9/9/9/9/9/9/4K4 b r 1", -990},
      {"8k/9/8P/9/9/9/9/9/9 b G 1", 630},
      {"+P+P+P+P+P+P+P+P+P/+P+P+P+P+P+P+P+P+P/+L+L+L+L+N+N+N+N1/+S+S+S+SGGGG1/+B+B+R+R5/9/9/9/4K4 b - 1", 23040},
  };
  for (const auto& c : cases) {
    Position pos;
    pos.set(c.sfen);
    EXPECT_EQ(int(Eval::compute_eval(pos)), c.value) << c.sfen;
    EXPECT_EQ(int(Eval::evaluate(pos)), c.value) << c.sfen;
    testing::internal::CaptureStdout();
    Eval::eval_cmd(pos);
    Eval::evalstat_cmd(pos);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "eval = " + std::to_string(c.value) + "\ninfo string evalstat needs both kings on the board\n");
  }
}

// Zero tables: the value is the material seen from the side to move.
TEST_F(EvalKppt, ZeroTablesGiveMaterial) {
  clear_tables();
  PRNG rng(7);
  for (int game = 0; game < 4; ++game) {
    Position pos;
    pos.set(SFEN_HIRATE);
    std::vector<StateInfo> states(200);
    for (int ply = 0; ply < 200; ++ply) {
      const int mat = pos.state()->material;
      const int expect = pos.side_to_move() == BLACK ? mat : -mat;
      ASSERT_EQ(int(Eval::compute_eval(pos)), expect);
      const Move m = random_move(pos, rng);
      if (m == MOVE_NONE) break;
      pos.do_move(m, states[ply]);
      ASSERT_EQ(int(Eval::evaluate(pos)),
                pos.side_to_move() == BLACK ? int(pos.state()->material) : -int(pos.state()->material));
    }
  }
}

// compute_eval and feature_contribution against the scalar loops on unrelated random
// tables (no symmetry to hide a swapped index).
TEST_F(EvalKppt, FullComputationMatchesScalarLoops) {
  fill_random(11);
  PRNG rng(12345);
  int checked = 0;
  const char* fixtures[] = {
      SFEN_HIRATE.c_str(),
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL w - 1",
      TestPositions::MATSURI_SFEN,
  };
  for (const char* sfen : fixtures) {
    Position pos;
    pos.set(sfen);
    const RefSum r = reference_sum(pos);
    EXPECT_EQ(int(Eval::compute_eval(pos)), reference_value(r, pos.side_to_move())) << sfen;
    EXPECT_TRUE(same(pos.state()->kppt_sum, r)) << sfen;
  }
  for (int game = 0; game < 6; ++game) {
    Position pos;
    pos.set(SFEN_HIRATE);
    std::vector<StateInfo> states(256);
    for (int ply = 0; ply < 256; ++ply) {
      const RefSum r = reference_sum(pos);
      ASSERT_EQ(int(Eval::compute_eval(pos)), reference_value(r, pos.side_to_move())) << pos.sfen();
      ASSERT_TRUE(same(pos.state()->kppt_sum, r)) << pos.sfen();
      ++checked;

      // One feature against the list, as the differential update uses it.
      const Eval::EvalFeatureList& l = *pos.eval_list();
      const int n = int(rng.rand(38));
      const Eval::ExtBonaPiece f = l.bona_piece(PieceNumber(n));
      const Square bk = pos.king_square(BLACK), wk = pos.king_square(WHITE);
      int64_t b0 = 0, b1 = 0, w0 = 0, w1 = 0;
      for (int j = 0; j < 38; ++j) {
        b0 += Eval::kpp[bk][f.from_black][l.black_view[j]][0];
        b1 += Eval::kpp[bk][f.from_black][l.black_view[j]][1];
        w0 += Eval::kpp[80 - wk][f.from_white][l.white_view[j]][0];
        w1 += Eval::kpp[80 - wk][f.from_white][l.white_view[j]][1];
      }
      const Eval::KpptSum pc = Eval::feature_contribution(pos, f);
      EXPECT_EQ(pc.bkpp, (std::array<int32_t, 2>{int32_t(b0), int32_t(b1)}));
      EXPECT_EQ(pc.wkpp, (std::array<int32_t, 2>{int32_t(w0), int32_t(w1)}));
      EXPECT_EQ(pc.kk_kkp, Eval::kkp[bk][wk][f.from_black]);

      const Move m = random_move(pos, rng);
      if (m == MOVE_NONE) break;
      pos.do_move(m, states[ply]);
    }
  }
  EXPECT_GT(checked, 500);
}

// The differential update along random walks (moves, undos, null moves,
// skipped evaluations) equals the full computation and the scalar loops, on
// the tables filled in now.
void expect_incremental_matches_full() {
  PRNG rng(4242);
  int king_moves[2] = {0, 0}, king_captures[2] = {0, 0}, captures = 0, nulls = 0, diffs = 0;

  for (int game = 0; game < 60; ++game) {
    Position pos;
    pos.set(SFEN_HIRATE);
    std::vector<StateInfo> states(400);
    std::vector<Move> played;  // MOVE_NULL for null moves
    for (int step = 0; step < 400 && played.size() < 380; ++step) {
      const uint64_t r = rng.rand(100);
      if (r < 15 && !played.empty()) {
        // Take a move back: the parent keeps its sums.
        const Move u = played.back();
        played.pop_back();
        if (u == MOVE_NULL) pos.undo_null_move();
        else pos.undo_move(u);
      } else if (r < 22 && !pos.in_check() && (played.empty() || played.back() != MOVE_NULL)) {
        const Eval::KpptSum parent = pos.state()->kppt_sum;
        pos.do_null_move(states[played.size()]);
        played.push_back(MOVE_NULL);
        ++nulls;
        if (parent.computed()) {
          // Same sums, other side to move: board part negated, turn kept.
          const int board = parent.bkpp[0] - parent.wkpp[0] + parent.kk_kkp[0];
          const int turn = parent.bkpp[1] + parent.wkpp[1] + parent.kk_kkp[1];
          const int expect = (pos.side_to_move() == BLACK ? turn + board : turn - board) / Eval::EVAL_SCALE;
          ASSERT_EQ(int(Eval::evaluate(pos)), expect);
        }
      } else {
        const Move m = random_move(pos, rng);
        if (m == MOVE_NONE) break;
        pos.do_move(m, states[played.size()]);
        played.push_back(m);
        const Eval::MovedPieceInfo& mp = pos.state()->movedPieces;
        if (mp.number[0] >= PIECE_NUMBER_BKING) {
          ++king_moves[mp.number[0] - PIECE_NUMBER_BKING];
          if (mp.count == 2) ++king_captures[mp.number[0] - PIECE_NUMBER_BKING];
        } else if (mp.count == 2) {
          ++captures;
        }
      }
      // Leave some nodes unevaluated so that children fall back to the full path.
      if (rng.rand(8) == 0) continue;
      const bool parent_ready = pos.state()->previous && pos.state()->previous->kppt_sum.computed();
      diffs += parent_ready && !pos.state()->kppt_sum.computed();
      const Value v = Eval::evaluate(pos);
      const Eval::KpptSum inc = pos.state()->kppt_sum;
      const RefSum ref = reference_sum(pos);
      ASSERT_TRUE(same(inc, ref)) << pos.sfen() << " after " << (played.empty() ? MOVE_NONE : played.back());
      ASSERT_EQ(int(v), reference_value(ref, pos.side_to_move()));
      // compute_eval rewrites the same sums.
      ASSERT_EQ(Eval::compute_eval(pos), v);
      ASSERT_TRUE(same(pos.state()->kppt_sum, ref));
      Eval::ensure_eval_sums(pos);
      ASSERT_TRUE(same(pos.state()->kppt_sum, ref));
    }
  }
  // The walk must have exercised every path of the update.
  EXPECT_GT(king_moves[BLACK], 50);
  EXPECT_GT(king_moves[WHITE], 50);
  EXPECT_GT(king_captures[BLACK], 0);
  EXPECT_GT(king_captures[WHITE], 0);
  EXPECT_GT(captures, 100);
  EXPECT_GT(nulls, 100);
  EXPECT_GT(diffs, 5000);
}

TEST_F(EvalKppt, IncrementalMatchesFullOnSymmetricTables) {
  fill_symmetric(21);
  expect_incremental_matches_full();
}

// Tables expanded from random factors have the symmetries by construction.
TEST_F(EvalKppt, IncrementalMatchesFullOnExpandedFactors) {
  fill_from_random_factors(22);
  expect_incremental_matches_full();
  // Pair terms that differ between king squares.
  fill_from_random_factors(25, {Eval::FACTOR_RPP, Eval::FACTOR_KPP});
  expect_incremental_matches_full();
  clear_tables();
}

// As in a search: king moves start from the sums the king had on its new
// square before (the takebacks of the walk bring kings back often).
TEST_F(EvalKppt, IncrementalWithKingSquareSumsMatchesFull) {
  fill_symmetric(23);
  {
    const Eval::KingSumsScope scope;
    expect_incremental_matches_full();
  }
  // A new scope forgets the sums of the old tables.
  fill_from_random_factors(24);
  {
    const Eval::KingSumsScope scope;
    expect_incremental_matches_full();
  }
  clear_tables();
}

// evaluate fills missing sums once and leaves computed ones alone.
TEST_F(EvalKppt, EvaluateUsesCachedSums) {
  clear_tables();
  Position pos;
  pos.set(SFEN_HIRATE);
  StateInfo si;
  pos.do_move(GenMoveList<GEN_LEGAL>(pos).at(0), si);
  EXPECT_FALSE(pos.state()->kppt_sum.computed());
  Eval::ensure_eval_sums(pos);
  ASSERT_TRUE(pos.state()->kppt_sum.computed());
  // A planted value is returned as it is: no recomputation.
  pos.state()->kppt_sum.kk_kkp[1] += 32 * 7;
  EXPECT_EQ(int(Eval::evaluate(pos)), 7);
}

}  // namespace

// Setting a position leaves its sums to the first evaluation, which gives the
// full computation's value; without both kings that is the material alone.
TEST_F(EvalKppt, SetPositionSumsAreFilledOnFirstEvaluation) {
  fill_symmetric(5);
  Position pos;
  for (const char* sfen : {SFEN_HIRATE.c_str(), TestPositions::MATSURI_SFEN}) {
    pos.set(sfen);
    EXPECT_FALSE(pos.state()->kppt_sum.computed()) << sfen;
    const Value v = Eval::evaluate(pos);
    ASSERT_TRUE(pos.state()->kppt_sum.computed()) << sfen;
    EXPECT_EQ(v, Eval::compute_eval(pos)) << sfen;
  }
  pos.set("9/9/9/9/4k4/9/9/9/9 b P 1");
  EXPECT_FALSE(pos.state()->kppt_sum.computed());
  EXPECT_EQ(int(Eval::evaluate(pos)), 90);
  clear_tables();
}
