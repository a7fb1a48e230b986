// Feature numbering: the base tables, piece numbers handed out at set-up and
// the printed form of a feature.
#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>

#include "position_test_util.h"

using namespace Eval;

namespace {

struct FeatureNumbering : ::testing::Test {
  // Runs once before the first test of the suite; the tests read the base tables without filling
  // them.
  static void SetUpTestSuite() { PositionTest::init_tables(); }
};

std::string text(BonaPiece bp) {
  std::ostringstream ss;
  ss << bp;
  return ss.str();
}

// Files are runs of nine squares: sq(2, 'h') = 9 + 7 = 16, sq(5, 'e') = 40 and sq(9, 'i') = 80.
// The file must be 1..9 and the rank 'a'..'i'.
Square sq(int file, char rank) { return Square((file - 1) * 9 + (rank - 'a')); }

TEST_F(FeatureNumbering, BoardAndHandBaseTables) {
  // Black base by black piece code; White's entries are the same pair swapped.
  const int black_base[16][2] = {{0, 0},       {90, 171},    {252, 333},   {414, 495}, {576, 657}, {900, 981},
                                 {1224, 1305}, {738, 819},   {1548, 1629}, {738, 819}, {738, 819}, {738, 819},
                                 {738, 819},   {1062, 1143}, {1386, 1467}, {0, 0}};
  // White's piece codes are Black's plus 16. The two bases of a pair lie 81 apart, one slot per
  // square, and the pair 738, 819 appears five times because gold and the promoted minor pieces
  // share a range.
  for (int pc = 0; pc < 16; ++pc) {
    EXPECT_EQ(kpp_board_index[pc].from_black, black_base[pc][0]) << pc;
    EXPECT_EQ(kpp_board_index[pc].from_white, black_base[pc][1]) << pc;
    const int w = pc + 16;
    const bool none = pc == 0 || pc == 15;
    EXPECT_EQ(kpp_board_index[w].from_black, none ? 0 : black_base[pc][1]) << w;
    EXPECT_EQ(kpp_board_index[w].from_white, none ? 0 : black_base[pc][0]) << w;
  }
  // Black's hand by kind PAWN .. GOLD.
  const int hand[8][2] = {{0, 0}, {1, 20}, {39, 44}, {49, 54}, {59, 64}, {79, 82}, {85, 88}, {69, 74}};
  for (int k = 0; k < 8; ++k) {
    // A hand pair also swaps with the owner: Black's pawns start at 1 in Black's view and 20 in
    // White's, and White's pawns the other way round.
    EXPECT_EQ(kpp_hand_index[BLACK][k].from_black, hand[k][0]) << k;
    EXPECT_EQ(kpp_hand_index[BLACK][k].from_white, hand[k][1]) << k;
    EXPECT_EQ(kpp_hand_index[WHITE][k].from_black, hand[k][1]) << k;
    EXPECT_EQ(kpp_hand_index[WHITE][k].from_white, hand[k][0]) << k;
  }
  // Square 16 is counted from the far end in White's view, so the features are 1467 + 16 = 1483
  // and 1386 + 64 = 1450.
  const ExtBonaPiece f = board_feature(W_DRAGON, sq(2, 'h'));
  EXPECT_EQ(f.from_black, 1467 + 16);
  EXPECT_EQ(f.from_white, 1386 + 80 - 16);
  // The last argument is added to the base and counts from zero, so 3 means the fourth silver.
  EXPECT_EQ(hand_feature(WHITE, SILVER, 3).from_black, 64 + 3);

  // MovedPieceInfo fields in order: count, number[2], old_piece[2], new_piece[2].
  static_assert(offsetof(MovedPieceInfo, number) == 4 && offsetof(MovedPieceInfo, old_piece) == 12 &&
                    offsetof(MovedPieceInfo, new_piece) == 28 && sizeof(MovedPieceInfo) == 44,
                "MovedPieceInfo layout");
}

TEST_F(FeatureNumbering, NumbersFollowTheSfenOrder) {
  struct Expect {
    int number;
    Piece pc;
    Square s;
  };
  // Rank a first, file 9 to file 1 within a rank; kings 38 and 39.
  Position pos;
  pos.set("lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1");
  // Each kind owns a run of numbers, such as 0..17 for pawns and 18..21 for lances, and pieces
  // take the next free one in scan order. Kings go by colour instead: Black's is 38 although it is
  // met after White's 39.
  const Expect board[] = {
      {18, W_LANCE, sq(9, 'a')},  {22, W_KNIGHT, sq(8, 'a')}, {26, W_SILVER, sq(7, 'a')}, {30, W_GOLD, sq(6, 'a')},
      {39, W_KING, sq(5, 'a')},   {31, W_GOLD, sq(4, 'a')},   {19, W_LANCE, sq(1, 'a')},  {36, W_ROOK, sq(8, 'b')},
      {34, W_BISHOP, sq(2, 'b')}, {0, W_PAWN, sq(9, 'c')},    {8, W_PAWN, sq(1, 'c')},    {9, B_PAWN, sq(9, 'g')},
      {17, B_PAWN, sq(1, 'g')},   {35, B_BISHOP, sq(8, 'h')}, {37, B_ROOK, sq(2, 'h')},   {20, B_LANCE, sq(9, 'i')},
      {38, B_KING, sq(5, 'i')},   {33, B_GOLD, sq(4, 'i')},   {21, B_LANCE, sq(1, 'i')},
  };
  const EvalFeatureList* l = pos.eval_list();
  for (const auto& e : board) {
    EXPECT_EQ(l->black_view[e.number], kpp_board_index[e.pc].from_black + e.s) << e.number;
    EXPECT_EQ(l->white_view[e.number], kpp_board_index[e.pc].from_white + 80 - e.s) << e.number;
    // number_of leads back from a Black-view feature to the piece number, so it has to agree with
    // black_view.
    EXPECT_EQ(l->number_of[l->black_view[e.number]], e.number);
  }

  // Hand pieces after the board ones, in the order of the hand field; unused numbers keep (0, 80).
  pos.set("4k4/9/9/9/9/9/9/9/4K4 b S2Pp 1");
  l = pos.eval_list();
  // Black's two pawns take 0 and 1 and White's takes 2, as the hand field lists them. The pair (0,
  // 80) of an unused number is what the board formula gives for base 0 on square 0.
  const struct {
    int number, from_black, from_white;
  } hand[] = {
      {26, 59, 64}, {0, 1, 20}, {1, 2, 21}, {2, 20, 1}, {3, 0, 80}, {27, 0, 80}, {37, 0, 80},
  };
  for (const auto& h : hand) {
    EXPECT_EQ(l->black_view[h.number], h.from_black) << h.number;
    EXPECT_EQ(l->white_view[h.number], h.from_white) << h.number;
  }
  // Just the numbers in use are looked up: unused ones share feature 0, which cannot lead back to
  // a single number.
  for (int n : {0, 1, 2, 26}) EXPECT_EQ(l->number_of[l->black_view[n]], n);
}

TEST_F(FeatureNumbering, PrintedForms) {
  // A board feature prints the square from its offset in the range: 0 is 1a, 40 is 5e, 80 is 9i. A
  // hand feature prints its offset plus one, so + 18 ends in 19.
  const struct {
    int bp;
    std::string text;
  } cases[] = {
      {BP_GOLD_OWN, "1a" + pretty(B_GOLD)},  // promoted minor pieces share the gold range
      {BP_DRAGON_OPP + 80, "9i" + pretty(W_DRAGON)},
      {BP_HORSE_OWN + 40, "5e" + pretty(B_HORSE)},
      {BP_KING_OPP + 80, "9i" + pretty(W_KING)},
      {BP_HAND_GOLD_OWN + 3, "手先" + pretty(GOLD) + "4"},
      {BP_HAND_BISHOP_OPP, "手後" + pretty(BISHOP) + "1"},
      {BP_HAND_PAWN_OPP + 18, "手後" + pretty(PAWN) + "19"},
      {BP_HAND_LANCE_OWN + 4, "手先" + pretty(LANCE) + "5"},
      {BP_END_WITH_KINGS, ""},  // beyond every range
  };
  for (const auto& c : cases) EXPECT_EQ(text(BonaPiece(c.bp)), c.text) << c.bp;
}

}  // namespace
