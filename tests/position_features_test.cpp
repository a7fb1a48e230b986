// Feature numbering of the piece list: printing, the inverse and mirror maps,
// and the features a move hands to the evaluation.
#include <gtest/gtest.h>

#include <sstream>

#include "position_test_util.h"
#include "test_positions.h"

using namespace PositionTest;
using namespace Eval;

namespace {

struct Features : ::testing::Test {
  static void SetUpTestSuite() { init_tables(); }
};

std::string text(BonaPiece bp) {
  std::ostringstream ss;
  ss << bp;
  return ss.str();
}

TEST_F(Features, Printing) {
  EXPECT_EQ(text(BonaPiece(20)), "手後" + pretty(PAWN) + "1");
  EXPECT_EQ(text(BonaPiece(1)), "手先" + pretty(PAWN) + "1");
  EXPECT_EQ(text(BonaPiece(BP_HAND_ROOK_OPP + 1)), "手後" + pretty(ROOK) + "2");
  EXPECT_EQ(text(BP_ZERO), "");
  EXPECT_EQ(text(BonaPiece(150)), "7g" + pretty(B_PAWN));
  EXPECT_EQ(text(BonaPiece(BP_GOLD_OPP + 9)), "2a" + pretty(W_GOLD));
  EXPECT_EQ(text(BonaPiece(BP_KING_OWN + 44)), "5i" + pretty(B_KING));
}

TEST_F(Features, InverseAndMirror) {
  ASSERT_TRUE(init_mir_inv_tables());
  EXPECT_EQ(inv_piece[1], 20);
  EXPECT_EQ(inv_piece[39], 44);
  EXPECT_EQ(inv_piece[BP_ZERO], 19);
  for (int i = 0; i < BP_END; ++i) {
    EXPECT_EQ(inv_piece[inv_piece[i]], i) << i;
    EXPECT_EQ(mir_piece[mir_piece[i]], i) << i;
    if (i < BP_HAND_END) {
      EXPECT_EQ(mir_piece[i], i);
    }
  }
  // 7g black pawn <-> 3c white pawn; mirrored, 3g.
  EXPECT_EQ(inv_piece[150], BP_PAWN_OPP + 20);
  EXPECT_EQ(mir_piece[150], BP_PAWN_OWN + 24);
  // The two views of every piece are each other's inverse.
  Position a;
  a.set(TestPositions::MATSURI_SFEN);
  for (int n = 0; n < PIECE_NUMBER_KING; ++n)
    EXPECT_EQ(inv_piece[a.eval_list()->black_view[n]], a.eval_list()->white_view[n]) << n;
}

TEST_F(Features, SharedRangesAndMovedPieces) {
  Position a, b;
  a.set("4k4/7+S1/9/9/9/9/9/9/4K4 b - 1");
  b.set("4k4/7G1/9/9/9/9/9/9/4K4 b - 1");
  EXPECT_EQ(a.eval_list()->black_view[PIECE_NUMBER_SILVER], b.eval_list()->black_view[PIECE_NUMBER_GOLD]);
  EXPECT_EQ(a.eval_list()->white_view[PIECE_NUMBER_SILVER], b.eval_list()->white_view[PIECE_NUMBER_GOLD]);

  // Capturing a promoted pawn puts a pawn into the hand, slot 0.
  Position pos;
  pos.set("4k4/9/9/4+p4/4R4/9/9/9/4K4 b P 1");
  StateInfo si;
  const Move m = pos.move16_to_move(move_from_usi("5e5d"));
  pos.do_move(m, si);
  const MovedPieceInfo& mp = pos.state()->movedPieces;
  ASSERT_EQ(mp.count, 2);
  EXPECT_EQ(mp.number[0], PIECE_NUMBER_ROOK);
  EXPECT_EQ(mp.old_piece[0].from_black, BP_ROOK_OWN + 40);
  EXPECT_EQ(mp.new_piece[0].from_black, BP_ROOK_OWN + 39);
  EXPECT_EQ(mp.old_piece[1].from_black, BP_GOLD_OPP + 39);
  EXPECT_EQ(mp.new_piece[1].from_black, BP_HAND_PAWN_OWN + 1);  // the second black pawn in hand
  EXPECT_EQ(mp.new_piece[1].from_white, BP_HAND_PAWN_OPP + 1);
  EXPECT_EQ(pos.eval_list()->black_view[mp.number[1]], BP_HAND_PAWN_OWN + 1);

  // A drop moves the top hand slot onto the board.
  StateInfo si2, si3;
  pos.do_move(pos.move16_to_move(move_from_usi("5a4a")), si2);
  pos.do_move(pos.move16_to_move(move_from_usi("P*1e")), si3);
  const MovedPieceInfo& d = pos.state()->movedPieces;
  EXPECT_EQ(d.count, 1);
  EXPECT_EQ(d.old_piece[0].from_black, BP_HAND_PAWN_OWN + 1);
  EXPECT_EQ(d.new_piece[0].from_black, BP_PAWN_OWN + 4);
  EXPECT_EQ(d.new_piece[0].from_white, BP_PAWN_OPP + 76);
}

}  // namespace
