// Core types: move and square text forms, piece/hand printing, hands, PRNG.
#include <gtest/gtest.h>

#include <sstream>

#include "shogi.h"

namespace {

// Formats a value through its stream operator, so the tests can compare what operator<< prints
// with what to_usi_string or pretty returns.
template <typename T>
std::string str(T v) {
  std::ostringstream ss;
  ss << v;
  return ss.str();
}

// Squares are numbered file by file, nine ranks to a file: square = file * 9 + rank, both counted
// from 0. So 2a is 1 * 9 + 0 = 9 and 9i is 8 * 9 + 8 = 80.
TEST(BoardTypes, SquareNumbering) {
  EXPECT_EQ(make_square(FILE_1, RANK_1), 0);
  EXPECT_EQ(make_square(FILE_1, RANK_9), 8);
  EXPECT_EQ(make_square(FILE_2, RANK_1), 9);
  EXPECT_EQ(make_square(FILE_9, RANK_9), 80);
  for (int s = 0; s < 81; ++s) {
    EXPECT_EQ(make_square(file_of(Square(s)), rank_of(Square(s))), s);
    // Inv has to be its own inverse on the whole board, because turning the board twice must lead
    // back to the same square.
    EXPECT_EQ(Inv(Inv(Square(s))), s);
  }
  EXPECT_EQ(to_usi_string(Square(0)), "1a");
  EXPECT_EQ(to_usi_string(Square(80)), "9i");
  EXPECT_EQ(str(Square(9)), "2a");
}

TEST(BoardTypes, UsiToSquare) {
  EXPECT_EQ(usi_to_sq('1', 'a'), 0);
  EXPECT_EQ(usi_to_sq('1', 'i'), 8);
  EXPECT_EQ(usi_to_sq('2', 'a'), 9);
  EXPECT_EQ(usi_to_sq('9', 'i'), 80);
  // A character outside the file or rank range yields SQ_NB instead of an index outside the board.
  // The last case has valid characters in swapped order.
  EXPECT_EQ(usi_to_sq('0', 'a'), SQ_NB);
  EXPECT_EQ(usi_to_sq('1', 'j'), SQ_NB);
  EXPECT_EQ(usi_to_sq('a', '1'), SQ_NB);
}

TEST(BoardTypes, MoveToUsi) {
  // A move keeps its destination in the low seven bits and its origin or dropped kind above them.
  // The special values have both fields equal: 129 is (1 << 7) + 1, while 130 is (1 << 7) + 2 and
  // therefore a real move from 1b to 1c.
  struct {
    uint32_t m;
    const char* text;
  } cases[] = {
      {0, "none"},
      {129, "null"},
      {258, "resign"},
      {387, "win"},
      {130, "1b1c"},  // origin 1, destination 2: an ordinary move
      {make_move(Square(6 * 9 + 6), Square(6 * 9 + 5)), "7g7f"},
      {make_move_promote(Square(7 * 9 + 7), Square(1 * 9 + 1)), "8h2b+"},
      {make_move_drop(PAWN, Square(4 * 9 + 4)), "P*5e"},
      {make_move_drop(PAWN, Square(4 * 9 + 4), WHITE), "P*5e"},  // drops are colourless
      {make_move_drop(GOLD, Square(0)), "G*1a"},
      // Drops whose kind field equals the destination are not special moves.
      {make_move_drop(PAWN, Square(1)), "P*1b"},
      {make_move_drop(LANCE, Square(2)), "L*1c"},
      {make_move_drop(KNIGHT, Square(3)), "N*1d"},
      {(5u << 7) + 5, ""},  // other special values print nothing
  };
  for (auto& c : cases) {
    EXPECT_EQ(to_usi_string(Move(c.m)), c.text) << c.m;
    EXPECT_EQ(str(Move(c.m)), c.text);
  }
}

// Parsing here works on the text alone, without a position, so legality plays no part. An origin
// that cannot be read becomes SQ_NB inside the move, whereas a text that is too short or names an
// undroppable piece gives MOVE_NONE.
TEST(BoardTypes, MoveFromUsi) {
  struct {
    const char* text;
    uint32_t m;
  } cases[] = {
      {"7g7f", make_move(Square(60), Square(59))},
      {"8h2b+", make_move_promote(Square(70), Square(10))},
      {"8h2b=", make_move(Square(70), Square(10))},   // a fifth character other than + is ignored
      {"7g7f+x", make_move(Square(60), Square(59))},  // promotion only with exactly five characters
      {"P*5e", make_move_drop(PAWN, Square(40))},
      {"R*1a", make_move_drop(ROOK, Square(0))},
      {"K*5e", MOVE_NONE},
      {"p*5e", MOVE_NONE},
      {"7g7", MOVE_NONE},
      {"", MOVE_NONE},
      {"xx7f", make_move(SQ_NB, Square(59))},
  };
  for (auto& c : cases) EXPECT_EQ(move_from_usi(c.text), Move(c.m)) << c.text;
  // Destination off the board stays SQ_NB.
  EXPECT_EQ(move_to(move_from_usi("7g0z")), SQ_NB);
}

TEST(BoardTypes, UsiRoundTrip) {
  for (int from = 0; from < 81; ++from)
    for (int to = 0; to < 81; ++to) {
      // Equal origin and destination is the pattern of the special values, e.g. 1 to 1 encodes as
      // 129 and prints "null", so such pairs are not ordinary moves and cannot make the round
      // trip.
      if (from == to) continue;
      for (Move m : {make_move(Square(from), Square(to)), make_move_promote(Square(from), Square(to))})
        EXPECT_EQ(move_from_usi(to_usi_string(m)), m);
    }
  for (Piece pt = PAWN; pt <= GOLD; ++pt)
    for (int to = 0; to < 81; ++to)
      EXPECT_EQ(move_from_usi(to_usi_string(make_move_drop(pt, Square(to)))), make_move_drop(pt, Square(to)));
}

TEST(BoardTypes, FullMoveForm) {
  // The third argument adds the moving piece above the low 16 bits. The full form records the
  // piece as it stands after the move, so a promoting bishop reads back as a horse, and move16
  // cuts back to the form without a piece.
  Move m = make_move_promote(Square(70), Square(10), B_BISHOP);
  EXPECT_EQ(moved_piece_after(m), B_HORSE);
  EXPECT_EQ(move16(m), uint16_t(make_move_promote(Square(70), Square(10))));
  // The colour of a drop survives in the full form, although its USI text is the same for both
  // sides.
  EXPECT_EQ(moved_piece_after(make_move_drop(SILVER, Square(3), WHITE)), W_SILVER);
}

TEST(BoardTypes, PiecePrinting) {
  struct {
    // The piece is held as an int so that the table can include B_PAWN + 32, a value beyond the
    // ordinary pieces, which prints with a leading D.
    int pc;
    const char* text;
  } cases[] = {
      {NO_PIECE, "."}, {B_PAWN, "P"}, {W_PAWN, "p"},   {B_PRO_PAWN, "+P"},  {W_DRAGON, "+r"},
      {B_KING, "K"},   {W_KING, "k"}, {B_HORSE, "+B"}, {B_PAWN + 32, "DP"},
  };
  for (auto& c : cases) EXPECT_EQ(str(Piece(c.pc)), c.text) << c.pc;
  EXPECT_EQ(PieceToCharBW.size(), 25u);
  EXPECT_EQ(PieceToCharBW[B_ROOK], 'R');
  EXPECT_EQ(PieceToCharBW[W_GOLD], 'g');
}

TEST(BoardTypes, PrettyTexts) {
  EXPECT_EQ(pretty(FILE_1), "１");
  EXPECT_EQ(pretty(FILE_9), "９");
  EXPECT_EQ(pretty(RANK_1), "一");
  EXPECT_EQ(pretty(RANK_9), "九");
  // Board cells begin with a marker column, a blank for an empty square or a black piece and ^ for
  // a white one, so that printed rows line up.
  EXPECT_EQ(pretty(NO_PIECE), " □");
  EXPECT_EQ(pretty(B_PAWN), " 歩");
  EXPECT_EQ(pretty(W_DRAGON), "^龍");
  EXPECT_EQ(pretty(W_KING), "^玉");
  EXPECT_EQ(pretty(make_move(Square(60), Square(59))), "７七７六");
  EXPECT_EQ(pretty(make_move_promote(Square(70), Square(10))), "８八２二成");
  EXPECT_EQ(pretty(make_move_drop(PAWN, Square(40))), "５五歩打");
  // With the moving piece given, the text starts with the destination and puts the origin in
  // brackets. Without it, as above, origin and destination simply follow each other.
  EXPECT_EQ(pretty(make_move_promote(Square(70), Square(10)), B_BISHOP), "２二角成[８八]");
  EXPECT_EQ(pretty(make_move(Square(60), Square(59)), W_PAWN), "７六歩[７七]");
  EXPECT_EQ(str(BLACK), "先手");
  EXPECT_EQ(str(WHITE), "後手");
}

TEST(BoardTypes, HandPrintingAndCounts) {
  Hand h = HAND_ZERO;
  EXPECT_EQ(str(h), "");
  add_hand(h, PAWN, 18);
  EXPECT_EQ(hand_count(h, PAWN), 18);
  EXPECT_EQ(str(h), " 歩18");
  Hand r = HAND_ZERO;
  add_hand(r, ROOK);
  EXPECT_EQ(str(r), " 飛");
  add_hand(r, GOLD, 4);
  add_hand(r, LANCE, 2);
  // Kinds print in a fixed order whatever the order of adding, and a count of one is left out: the
  // single rook has no number.
  EXPECT_EQ(str(r), " 香2 飛 金4");
  sub_hand(r, GOLD);
  EXPECT_EQ(hand_count(r, GOLD), 3);
  // toHandKind keeps only which kinds are present, so two lances and three golds both shrink to
  // one.
  EXPECT_EQ(str(toHandKind(r)), " 香 飛 金");
  for (Piece pr = PAWN; pr < PIECE_HAND_NB; ++pr) {
    Hand x = HAND_ZERO;
    // Filling one kind up to its mask must leave the other counts at 0. A wrong shift or mask
    // would make the neighbouring field show a value here.
    add_hand(x, pr, PIECE_BIT_MASK[pr]);
    for (Piece q = PAWN; q < PIECE_HAND_NB; ++q) EXPECT_EQ(hand_count(x, q), q == pr ? PIECE_BIT_MASK[pr] : 0);
  }
}

TEST(BoardTypes, HandSuperiority) {
  // Builds a hand from counts of three kinds. Adding zero pieces must leave the hand as it was.
  auto hand = [](int pawns, int golds, int rooks = 0) {
    Hand h = HAND_ZERO;
    add_hand(h, PAWN, pawns);
    add_hand(h, GOLD, golds);
    add_hand(h, ROOK, rooks);
    return h;
  };
  EXPECT_TRUE(hand_is_equal_or_superior(hand(2, 0), hand(1, 0)));
  EXPECT_FALSE(hand_is_equal_or_superior(hand(1, 0), hand(2, 0)));
  EXPECT_TRUE(hand_is_equal_or_superior(hand(1, 0), hand(1, 0)));
  // Superiority needs at least as many pieces of every kind, so a pawn and a gold cannot be ranked
  // either way. Likewise 18 pawns and 2 rooks do not make up for one missing gold below.
  EXPECT_FALSE(hand_is_equal_or_superior(hand(1, 0), hand(0, 1)));
  EXPECT_FALSE(hand_is_equal_or_superior(hand(0, 1), hand(1, 0)));
  EXPECT_TRUE(hand_is_equal_or_superior(hand(18, 4, 2), hand(0, 0, 0)));
  EXPECT_FALSE(hand_is_equal_or_superior(hand(18, 3, 2), hand(0, 4, 0)));
  EXPECT_TRUE(hand_is_equal_or_superior(hand(0, 7, 0), hand(0, 6, 0)));  // widest gold field
}

TEST(BoardTypes, Prng) {
  // Reference values computed independently (Python big integers).
  const uint64_t expect[3] = {0x909d1e2758b29699ULL, 0x70761bf0389b8dd9ULL, 0xa83819084d03d584ULL};
  // Two generators with one seed are drawn in turn and must both give the reference sequence,
  // which shows that they share no state.
  PRNG a(20151225), b(20151225);
  for (auto e : expect) {
    EXPECT_EQ(a.rand(), e);
    EXPECT_EQ(b.rand(), e);
  }
  PRNG c, d;  // seeded from the random device: almost surely different
  EXPECT_NE(c.s, 0u);
  EXPECT_NE(c.rand(), d.rand());
}

}  // namespace
