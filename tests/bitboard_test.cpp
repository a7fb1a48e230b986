// Bitboard operations and the effect tables, checked against naive board walks.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "bitboard.h"

namespace {

// The tables are global, so one fill before the first test of the suite serves all of them.
struct BitboardTest : ::testing::Test {
  static void SetUpTestSuite() { Bitboards::init(); }
};

// File and rank count from 0 and a file holds nine consecutive squares: sq(4, 4) is 4 * 9 + 4 =
// 40, the centre.
Square sq(int f, int r) { return make_square(File(f), Rank(r)); }
bool on_board(int f, int r) { return f >= 0 && f < 9 && r >= 0 && r < 9; }

// Naive slider: walk (df, dr) until the edge or the first occupied square.
Bitboard ray(Square s, int df, int dr, const Bitboard& occ) {
  Bitboard b = ZERO_BB;
  for (int f = file_of(s) + df, r = rank_of(s) + dr; on_board(f, r); f += df, r += dr) {
    b |= sq(f, r);
    // The blocker's square is added before the walk stops: a slider attacks the first piece it
    // meets, whatever its colour.
    if (occ.test(sq(f, r))) break;
  }
  return b;
}
Bitboard naive_rook(Square s, const Bitboard& o) {
  return ray(s, 1, 0, o) | ray(s, -1, 0, o) | ray(s, 0, 1, o) | ray(s, 0, -1, o);
}
Bitboard naive_bishop(Square s, const Bitboard& o) {
  return ray(s, 1, 1, o) | ray(s, 1, -1, o) | ray(s, -1, 1, o) | ray(s, -1, -1, o);
}

// Squares at the given (file, rank) offsets, forward meaning towards rank 1 for BLACK.
Bitboard steps(Square s, Color c, std::initializer_list<std::pair<int, int>> offs) {
  Bitboard b = ZERO_BB;
  // Ranks grow away from BLACK's goal, so a forward step lowers the rank for BLACK and raises it
  // for WHITE: from rank index 4, dr = 1 leads to 3 or to 5.
  int fw = c == BLACK ? 1 : -1;
  for (auto [df, dr] : offs) {
    int f = file_of(s) + df, r = rank_of(s) - dr * fw;
    // The check is made on coordinates, not on the square number, so a step over the edge vanishes
    // instead of wrapping into the next file.
    if (on_board(f, r)) b |= sq(f, r);
  }
  return b;
}

// density is the percentage of squares set on average; 0 gives an empty board.
Bitboard random_bb(PRNG& rng, int density) {
  Bitboard b = ZERO_BB;
  for (int s = 0; s < 81; ++s)
    if (rng.rand(100) < uint64_t(density)) b |= Square(s);
  return b;
}

TEST_F(BitboardTest, LayoutAndConstants) {
  EXPECT_EQ(ALL_BB.pop_count(), 81);
  // Squares 0 to 62 sit in the first word and 63 to 80 in the second, from bit 0 again. File 9 is
  // squares 72 to 80, hence bits 9 to 17 of the second word, 0x3FE00.
  EXPECT_EQ(FILE9_BB, Bitboard(0, 0x3FE00));
  EXPECT_EQ(RANK1_BB, Bitboard(0x40201008040201ULL, 0x201));
  for (int s = 0; s < 81; ++s) {
    EXPECT_TRUE(FILE_BB[file_of(Square(s))].test(Square(s)));
    EXPECT_TRUE(RANK_BB[rank_of(Square(s))].test(Square(s)));
    EXPECT_EQ(SquareBB[s].pop_count(), 1);
    EXPECT_EQ(EnemyField[BLACK].test(Square(s)), rank_of(Square(s)) <= RANK_3);
    EXPECT_EQ(EnemyField[WHITE].test(Square(s)), rank_of(Square(s)) >= RANK_7);
  }
  EXPECT_EQ(SquareBB[62], Bitboard(1ULL << 62, 0));
  EXPECT_EQ(SquareBB[63], Bitboard(0, 1));
  // SQ_NB stands for "no square" and has entries of its own in these tables, so a lookup with it
  // needs no branch.
  EXPECT_TRUE(SquareBB[SQ_NB].is_zero());
  EXPECT_EQ(RookEffectIndex[SQ_NB], ROOK_EFFECT_NB);
  EXPECT_EQ(BishopEffectIndex[SQ_NB], BISHOP_EFFECT_NB);
  // The complement must leave the unused bits above square 80 clear, or equality and pop counts
  // would go wrong.
  EXPECT_EQ(~ZERO_BB, ALL_BB);
}

TEST_F(BitboardTest, PopOrderAndCounts) {
  // Squares 62 and 63 lie on either side of the word boundary, and the set is built out of order
  // to show that pop still returns ascending squares.
  Bitboard b = Bitboard(Square(80)) | Square(63) | Square(0) | Square(62);
  EXPECT_EQ(b.pop_count(), 4);
  EXPECT_TRUE(b.more_than_one());
  std::vector<int> got;
  while (b) got.push_back(b.pop());
  EXPECT_EQ(got, (std::vector<int>{0, 62, 63, 80}));
  EXPECT_FALSE(Bitboard(Square(70)).more_than_one());
  // One bit in each word: a test that looked at the words separately would miss this pair.
  EXPECT_TRUE((Bitboard(Square(1)) | Square(70)).more_than_one());
  EXPECT_FALSE(ZERO_BB.more_than_one());
}

TEST_F(BitboardTest, PrintsRankOneFirstFileNineLeft) {
  std::ostringstream ss;
  ss << Bitboard(Square(0));  // 1a: top right
  // Each row runs from file 9 down to file 1, so square 0 is the last cell of the first row.
  std::string expect = " . . . . . . . . *\n";
  for (int i = 0; i < 8; ++i) expect += " . . . . . . . . .\n";
  EXPECT_EQ(ss.str(), expect + "\n");
}

TEST_F(BitboardTest, Directions) {
  using namespace Effect8;
  // Bit d stands for step d of the df/dr lists below, and bits d and 7 - d are opposite
  // directions. From 0 to 80 both file and rank grow, which is step 7, or 0x80; the way back is
  // step 0, or 0x01.
  EXPECT_EQ(direc_table[0][80], 0x80);
  EXPECT_EQ(direc_table[80][0], 0x01);
  EXPECT_EQ(direc_table[0][1], 0x10);
  EXPECT_EQ(direc_table[0][9], 0x40);
  // Square 11 is one file and two ranks away, on no common line, so the entry is 0.
  EXPECT_EQ(direc_table[0][11], 0);
  EXPECT_EQ(direc_table[40][40], 0);
  // Every table entry agrees with a coordinate walk.
  const int df[8] = {-1, -1, -1, 0, 0, 1, 1, 1}, dr[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
  for (int a = 0; a < 81; ++a) {
    // Squares that no walk reaches keep 0, square a itself among them.
    int expect[81] = {};
    for (int d = 0; d < 8; ++d)
      for (int f = file_of(Square(a)) + df[d], r = rank_of(Square(a)) + dr[d]; on_board(f, r); f += df[d], r += dr[d])
        expect[sq(f, r)] = 1 << d;
    for (int b = 0; b < 81; ++b) ASSERT_EQ(direc_table[a][b], expect[b]) << a << " " << b;
  }
}

TEST_F(BitboardTest, SliderEffectsMatchWalks) {
  // On an empty 9x9 board a rook reaches 8 + 8 squares from anywhere, while a bishop has four rays
  // of 4 from the centre but a single ray of 8 from a corner.
  EXPECT_EQ(rookEffect(Square(40), ZERO_BB).pop_count(), 16);
  EXPECT_EQ(rookEffect(Square(0), ZERO_BB).pop_count(), 16);
  EXPECT_EQ(bishopEffect(Square(40), ZERO_BB).pop_count(), 16);
  EXPECT_EQ(bishopEffect(Square(0), ZERO_BB).pop_count(), 8);
  // The fixed seed makes a failing occupancy come back on the next run.
  PRNG rng(1234);
  for (int density : {0, 10, 30, 60, 100})
    for (int n = 0; n < 30; ++n) {
      Bitboard occ = random_bb(rng, density);
      for (int s = 0; s < 81; ++s) {
        Square x = Square(s);
        ASSERT_EQ(rookEffect(x, occ), naive_rook(x, occ)) << s;
        ASSERT_EQ(bishopEffect(x, occ), naive_bishop(x, occ)) << s;
        ASSERT_EQ(lanceEffect(BLACK, x, occ), ray(x, 0, -1, occ)) << s;
        ASSERT_EQ(lanceEffect(WHITE, x, occ), ray(x, 0, 1, occ)) << s;
        ASSERT_EQ(horseEffect(x, occ), naive_bishop(x, occ) | kingEffect(x));
        ASSERT_EQ(dragonEffect(x, occ), naive_rook(x, occ) | kingEffect(x));
      }
    }
  // No king: lookups from SQ_NB are empty and stay inside the tables.
  EXPECT_TRUE(rookEffect(SQ_NB, ALL_BB).is_zero());
  EXPECT_TRUE(bishopEffect(SQ_NB, ALL_BB).is_zero());
  EXPECT_TRUE(lanceEffect(WHITE, SQ_NB, ALL_BB).is_zero());
}

// Relevant-occupancy masks, block layout of the slider tables and the lance shifts.
TEST_F(BitboardTest, SliderMasksAndIndexes) {
  const Bitboard edges = FILE1_BB | FILE9_BB | RANK1_BB | RANK9_BB;
  int rook_start = 0, bishop_start = 0;
  for (int s = 0; s < 81; ++s) {
    const Square x = Square(s);
    const int f = file_of(x), r = rank_of(x);
    // The mask keeps the squares where a piece can shorten a ray. The last square of a ray is
    // attacked whether occupied or not, so an edge is removed unless the rook stands on it and
    // slides along it.
    Bitboard rook = (FILE_BB[f] | RANK_BB[r]).and_not(Bitboard(x));
    if (f != FILE_1) rook = rook.and_not(FILE1_BB);
    if (f != FILE_9) rook = rook.and_not(FILE9_BB);
    if (r != RANK_1) rook = rook.and_not(RANK1_BB);
    if (r != RANK_9) rook = rook.and_not(RANK9_BB);
    ASSERT_EQ(RookEffectMask[s], rook) << s;
    // All edges can go at once here: a diagonal touches an edge only at its ends, even when the
    // bishop itself stands on one.
    ASSERT_EQ(BishopEffectMask[s], naive_bishop(x, ZERO_BB).and_not(edges)) << s;
    ASSERT_EQ(RookEffectMask[s].p[0] & RookEffectMask[s].p[1], 0u) << s;  // the words fold into one
    ASSERT_EQ(RookEffectIndex[s], rook_start) << s;
    ASSERT_EQ(BishopEffectIndex[s], bishop_start) << s;
    // A block holds one entry for each subset of the mask, so 14 mask bits take 16384 entries, and
    // the running sum is where the next square's block has to start.
    rook_start += 1 << RookEffectMask[s].pop_count();
    bishop_start += 1 << BishopEffectMask[s].pop_count();
    // This is the bit of the file's second rank within its word. Files 8 and 9 are in the second
    // word, so the count restarts there: 1 for file 8 and 10 for file 9.
    ASSERT_EQ(Slide[s], f < 7 ? 9 * f + 1 : 9 * (f - 7) + 1) << s;
  }
  // The 4 corners have 14 mask bits, the 28 other edge squares 13 and the 49 inner squares 12:
  // 65536 + 229376 + 200704 = 495616.
  EXPECT_EQ(rook_start, 495616);
  EXPECT_EQ(bishop_start, 20224);
  EXPECT_EQ(RookEffectMask[0].pop_count(), 14);
  EXPECT_EQ(RookEffectMask[40].pop_count(), 12);
  EXPECT_EQ(BishopEffectMask[40].pop_count(), 12);
}

TEST_F(BitboardTest, LanceTableEdgeCase) {
  // Square 8 is the far end of file 1 for BLACK, so with nothing in the way the lance reaches the
  // other eight squares of the file.
  Bitboard expect = FILE1_BB.and_not(Bitboard(Square(8)));
  EXPECT_EQ(LanceEffect[BLACK][8][0], expect);
}

TEST_F(BitboardTest, StepEffects) {
  for (int s = 0; s < 81; ++s)
    for (Color c : {BLACK, WHITE}) {
      Square x = Square(s);
      // Offsets are written from the mover's side, so one list serves both colours; steps does the
      // mirroring.
      Bitboard gold = steps(x, c, {{-1, 1}, {0, 1}, {1, 1}, {-1, 0}, {1, 0}, {0, -1}});
      Bitboard silver = steps(x, c, {{-1, 1}, {0, 1}, {1, 1}, {-1, -1}, {1, -1}});
      Bitboard king = steps(x, c, {{-1, 1}, {0, 1}, {1, 1}, {-1, 0}, {1, 0}, {-1, -1}, {0, -1}, {1, -1}});
      const Bitboard* e = StepEffectsBB[s][c];
      ASSERT_EQ(e[PIECE_TYPE_CHECK_PAWN], steps(x, c, {{0, 1}}));
      // The slots of sliding pieces hold the effect on an empty board, as if nothing blocked them.
      ASSERT_EQ(e[PIECE_TYPE_CHECK_LANCE], ray(x, 0, c == BLACK ? -1 : 1, ZERO_BB));
      ASSERT_EQ(e[PIECE_TYPE_CHECK_KNIGHT], steps(x, c, {{-1, 2}, {1, 2}}));
      ASSERT_EQ(e[PIECE_TYPE_CHECK_SILVER], silver);
      ASSERT_EQ(e[PIECE_TYPE_CHECK_BISHOP], naive_bishop(x, ZERO_BB));
      ASSERT_EQ(e[PIECE_TYPE_CHECK_ROOK], naive_rook(x, ZERO_BB));
      ASSERT_EQ(e[PIECE_TYPE_CHECK_GOLD], gold);
      ASSERT_EQ(e[PIECE_TYPE_CHECK_KING], king);
      ASSERT_EQ(e[PIECE_TYPE_CHECK_ROOK_BISHOP], naive_rook(x, ZERO_BB) | naive_bishop(x, ZERO_BB));
      ASSERT_EQ(e[PIECE_TYPE_CHECK_CROSS], steps(x, c, {{-1, 0}, {1, 0}, {0, 1}, {0, -1}}));
      ASSERT_EQ(e[PIECE_TYPE_CHECK_DIAG], steps(x, c, {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}}));
      for (int k = 11; k < 16; ++k) ASSERT_TRUE(e[k].is_zero());
      // "who attacks s" is the opposite colour's effect from s
      for (int t = 0; t < 81; ++t) ASSERT_EQ(goldEffect(c, Square(t)).test(x), goldEffect(~c, x).test(Square(t)));
    }
}

TEST_F(BitboardTest, EffectsFromDispatch) {
  PRNG rng(99);
  Bitboard occ = random_bb(rng, 30);
  Square x = Square(40);
  EXPECT_EQ(effects_from(W_PAWN, x, occ), pawnEffect(WHITE, x));
  EXPECT_EQ(effects_from(B_LANCE, x, occ), lanceEffect(BLACK, x, occ));
  EXPECT_EQ(effects_from(W_PRO_SILVER, x, occ), goldEffect(WHITE, x));
  EXPECT_EQ(effects_from(B_HORSE, x, occ), horseEffect(x, occ));
  EXPECT_EQ(effects_from(W_DRAGON, x, occ), dragonEffect(x, occ));
  // The horse part already contains the king steps, so adding the rook covers every line and every
  // neighbour.
  EXPECT_EQ(effects_from(B_QUEEN, x, occ), horseEffect(x, occ) | rookEffect(x, occ));
  EXPECT_TRUE(effects_from(NO_PIECE, x, occ).is_zero());
  EXPECT_TRUE(effects_from(Piece(16), x, occ).is_zero());
}

TEST_F(BitboardTest, InFrontAndPawnDropMasks) {
  EXPECT_TRUE(InFrontBB[BLACK][RANK_1].is_zero());
  EXPECT_TRUE(InFrontBB[WHITE][RANK_9].is_zero());
  // The ranks strictly ahead of the given one, its own rank excluded; that is why the last rank of
  // either side gives an empty set above.
  EXPECT_EQ(InFrontBB[BLACK][RANK_4], RANK1_BB | RANK2_BB | RANK3_BB);
  EXPECT_EQ(InFrontBB[WHITE][RANK_6], RANK7_BB | RANK8_BB | RANK9_BB);
  // The index has one bit per file that already holds an own pawn. 511 sets all nine bits, so no
  // file is left for a drop.
  EXPECT_TRUE(PAWN_DROP_MASK_BB[511][BLACK].is_zero());
  EXPECT_TRUE(PAWN_DROP_MASK_BB[511][WHITE].is_zero());
  // Even with no pawn on the board the last rank stays excluded, because a pawn dropped there
  // could never move.
  EXPECT_EQ(PAWN_DROP_MASK_BB[0][BLACK], ALL_BB.and_not(RANK1_BB));
  EXPECT_EQ(PAWN_DROP_MASK_BB[0][WHITE], ALL_BB.and_not(RANK9_BB));
  // files 1 and 9 hold pawns
  EXPECT_EQ(PAWN_DROP_MASK_BB[1 | 256][BLACK], ALL_BB.and_not(RANK1_BB | FILE1_BB | FILE9_BB));
}

TEST_F(BitboardTest, BetweenAndLine) {
  Bitboard b = ZERO_BB;
  // Adding 10 moves one file and one rank on, so 10 to 70 are the seven inner squares of the
  // diagonal from 0 to 80.
  for (int s = 10; s <= 70; s += 10) b |= Square(s);
  EXPECT_EQ(BetweenBB[0][80], b);
  EXPECT_TRUE(BetweenBB[0][10].is_zero());
  // A line runs across the whole board and not just between its two squares: neighbours 0 and 10
  // already give the full diagonal of nine.
  EXPECT_EQ(LineBB[0][10].pop_count(), 9);
  EXPECT_EQ(LineBB[0][10], b | Square(0) | Square(80));
  EXPECT_TRUE(LineBB[0][11].is_zero());
  EXPECT_TRUE(BetweenBB[0][11].is_zero());
  EXPECT_TRUE(LineBB[SQ_NB][0].is_zero());
  for (int a = 0; a < 81; ++a)
    for (int c = 0; c < 81; ++c) {
      Square x = Square(a), y = Square(c);
      ASSERT_EQ(BetweenBB[a][c], BetweenBB[c][a]);
      ASSERT_EQ(LineBB[a][c], LineBB[c][a]);
      if (Effect8::direc_table[a][c]) {
        // Each difference is reduced to its sign, which gives the unit step from x towards y.
        int df = (file_of(y) > file_of(x)) - (file_of(y) < file_of(x));
        int dr = (rank_of(y) > rank_of(x)) - (rank_of(y) < rank_of(x));
        // With y as the only blocker the walk ends on y, and removing y leaves the squares
        // strictly between.
        ASSERT_EQ(BetweenBB[a][c], ray(x, df, dr, Bitboard(y)).and_not(Bitboard(y))) << a << " " << c;
        ASSERT_EQ(LineBB[a][c], ray(x, df, dr, ZERO_BB) | ray(x, -df, -dr, ZERO_BB) | x);
        ASSERT_TRUE(LineBB[a][c].test(x) && LineBB[a][c].test(y));
        ASSERT_EQ((LineBB[a][c] & BetweenBB[a][c]), BetweenBB[a][c]);
      } else {
        ASSERT_TRUE(LineBB[a][c].is_zero());
      }
    }
}

// The candidates are exactly the origins from which a move on an empty board gives
// check (promotions included); the lance slot also keeps every square of the
// lance line behind the king.
TEST_F(BitboardTest, CheckCandidatesAreTheOriginsOfCheckingMoves) {
  const Bitboard& E = ZERO_BB;
  for (int k = 0; k < 81; ++k)
    for (Color c : {BLACK, WHITE}) {
      Square ks = Square(k);
      // The promotion zone of the moving side, EnemyField[c], covers ranks 1 to 3 for BLACK and 7
      // to 9 for WHITE.
      Bitboard z = EnemyField[c];
      struct Kind {
        int slot;
        Piece pc;
      };
      const Kind kinds[] = {{CHECK_CAND_PAWN, PAWN},     {CHECK_CAND_LANCE, LANCE},   {CHECK_CAND_KNIGHT, KNIGHT},
                            {CHECK_CAND_SILVER, SILVER}, {CHECK_CAND_BISHOP, BISHOP}, {CHECK_CAND_HORSE, HORSE},
                            {CHECK_CAND_GOLD, GOLD},     {CHECK_CAND_KING, KING}};
      for (auto kd : kinds) {
        Piece pc = make_piece(c, kd.pc);
        Bitboard need = ZERO_BB;
        for (int o = 0; o < 81; ++o) {
          if (o == k) continue;
          // The king's square is no target, since a checking move ends beside or in line with the
          // king and does not capture it.
          Bitboard targets = effects_from(pc, Square(o), E).and_not(Bitboard(ks));
          foreach_bb(targets, [&](Square t) {
            bool check = effects_from(pc, t, E).test(ks);
            // Starting or ending in the zone is enough to promote. The promoted effect is added to
            // the plain one, as either choice may give the check.
            if (can_promote_kind(kd.pc) && (z.test(Square(o)) || z.test(t)))
              check |= effects_from(Piece(pc + PIECE_PROMOTE), t, E).test(ks);
            // One checking target makes the origin a candidate, however many other moves from it
            // give no check.
            if (check) need |= Square(o);
          });
        }
        // The walk misses a lance directly behind the king. With the king on 40, a BLACK lance on
        // 41 has only targets beyond the king, from 39 on, and none of them gives check, so the
        // square is added by hand.
        if (kd.pc == LANCE) need |= lanceStepEffect(~c, ks);
        ASSERT_EQ(CheckCandidateBB[k][kd.slot][c], need) << "king " << k << " colour " << c << " slot " << kd.slot;
      }
    }
}

}  // namespace
