// One-ply mate detection on built positions: the pattern each phase covers, the
// traps it must not fall into, and agreement with brute force on every answer.
#include <gtest/gtest.h>

#include <string>

#include "bitboard.h"
#include "mate1ply.h"
#include "mate1ply_sweep.h"
#include "mate_test_util.h"
#include "position.h"

namespace {

using MateTest::init_tables;

// One row of the pattern table. The same row feeds two tests: the search must return expected on
// sfen as written, and the turned-round move on the turned-round position. Where several moves
// mate, expected pins which one the search picks, so a change in its order of trying moves shows
// up here.
struct MateCase {
  const char* name;
  const char* sfen;
  const char* expected;  // USI text of the returned move, "none" for MOVE_NONE
};

// White's king mostly stands on 5a; lances or knights beside it take away flights
// without being able to reach the checking square.
const MateCase CASES[] = {
    // drops
    {"rook drop before gold drop", "3lkl3/9/4P4/9/9/9/9/9/4K4 b RG 1", "R*5b"},
    {"unprotected drop square", "3lkl3/9/9/9/9/9/9/9/4K4 b RG 1", "none"},
    {"pawn drop mate is never returned", "3lkl3/9/4G4/9/9/9/9/9/4K4 b P 1", "none"},
    {"lance drop", "3lkl3/3n1n3/4P4/9/9/9/9/9/8K b L 1", "L*5b"},
    {"bishop drop", "3lkn3/3ln4/5P3/9/9/9/9/9/8K b B 1", "B*4b"},
    {"gold drop", "3lkl3/9/4P4/9/9/9/9/9/8K b G 1", "G*5b"},
    {"silver drop", "4k4/3l1l3/4P4/9/9/9/9/9/8K b S 1", "S*5b"},
    {"knight drop, the defended square skipped", "3lkl3/3bns3/9/9/9/9/9/9/8K b N 1", "N*6c"},
    // ranging pieces next to the king
    {"dragon next to the king", "3lkn3/8+R/9/6N2/9/9/9/9/K8 b - 1", "1b4b"},
    {"rook promotes next to the king", "3lkn3/8R/9/6N2/9/9/9/9/K8 b - 1", "1b4b+"},
    {"horse next to the king", "3lkb3/9/9/2N+B2N2/9/9/9/9/K8 b - 1", "6d4b"},
    {"bishop promotes next to the king", "3lkb3/9/9/2NB2N2/9/9/9/9/K8 b - 1", "6d4b+"},
    // lances
    {"lance takes and promotes", "3nkn3/4n4/9/3N5/9/9/9/9/4L3K b - 1", "5i5b+"},
    // short-range pieces
    {"gold move mates", "3lkl3/9/4PG3/9/9/9/9/9/6K2 b - 1", "4c5b"},
    {"pinned gold may not move, the pawn mates instead", "3lkl3/9/4PG3/9/9/9/9/9/5K3 b - 1", "5c5b+"},
    {"silver checks and uncovers the rook: capture does not help", "R2Sk4/5g3/2G1P4/9/9/9/9/9/8K b - 1", "6a5b"},
    {"knight smothers the king", "3lkl3/3bns3/9/9/2N6/9/9/9/8K b - 1", "7e6c"},
    {"pawn promotes with the lance behind it", "3nkn3/9/4P4/9/9/9/9/9/4L3K b - 1", "5c5b+"},
    {"knight promotes and uncovers the bishop", "3g5/4k4/6S2/2N2G3/1B7/9/9/9/3L4K b - 1", "7d6b+"},
    // distant checks
    {"bishop dropped two squares away", "3gkb3/9/3S5/9/5p3/9/9/9/K8 b Bp 1", "B*3c"},
    {"defender holds a gold: it could block", "3gkb3/9/3S5/9/5p3/9/9/9/K8 b Bgp 1", "none"},
    {"defender could drop a pawn between", "3gkb3/9/3S5/9/9/9/9/9/K8 b Bp 1", "none"},
    {"defender's silver could step between", "3gks3/9/3S5/9/5p3/9/9/9/K8 b Bp 1", "none"},
    {"four flights left", "4kb3/9/3S5/9/5p3/9/9/9/K8 b Bp 1", "none"},
    {"lance preferred to rook on its line", "3lkl3/9/9/2N3N2/9/9/9/9/K8 b RL 1", "L*5c"},
    {"rook dropped two squares away", "3lkl3/9/9/2N3N2/9/9/9/9/K8 b R 1", "R*5c"},
    {"three squares away keeps the bishop's line open", "3lkl3/9/9/2N6/2B6/9/9/9/K8 b L 1", "L*5d"},
    {"rook moves two squares away and promotes", "3lkl3/9/6R2/9/9/9/9/9/K8 b - 1", "3c5c+"},
    {"lance takes two squares away and stays unpromoted", "3lkl3/9/4s4/2N3N2/9/9/9/9/4L3K b - 1", "5i5c"},
    // double and discovered checks
    {"bishop leaves the rook's file and checks", "3lkl3/3p5/9/9/4B4/9/9/9/4R3K b - 1", "5e3c+"},
    {"gold uncovers the bishop", "3gg4/4k4/9/2G1NP3/1B7/9/9/9/K8 b - 1", "7d6d"},
    {"a knight could step onto the line", "2ngg4/4k4/9/2G1NP3/1B7/9/9/9/K8 b - 1", "none"},
    {"the uncovered bishop could be taken", "3gg4/4k4/n8/2G1NP3/1B7/9/9/9/K8 b - 1", "none"},
    {"a pawn could be dropped on the line", "3gg4/4k4/9/2G1NP3/1B7/9/9/9/K8 b p 1", "none"},
    // nothing to find
    {"starting position", "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1", "none"},
};

// Carries no state of its own; each row of CASES becomes a separate test, so one failing pattern
// does not hide the others.
class Mate1PlyCases : public ::testing::TestWithParam<MateCase> {};

// The position text is checked first, and a bad row ends its test before set() reads it. The
// returned move is then compared as text and, unless it is MOVE_NONE, confirmed by the sweep's own
// mate test.
TEST_P(Mate1PlyCases, ReturnsTheExpectedMove) {
  init_tables();
  const MateCase& c = GetParam();
  ASSERT_EQ(Position::sfen_error(c.sfen), "") << c.name;
  Position pos;
  pos.set(c.sfen);
  // Taken before the search so that a move tried and not fully taken back is noticed when the text
  // is compared afterwards.
  const std::string before = pos.sfen();
  const Move m = is_mate_in_1ply(pos);
  EXPECT_EQ(to_usi_string(m), c.expected) << c.name;
  EXPECT_EQ(pos.sfen(), before);
  if (m != MOVE_NONE) {
    // Guards the table itself too: a wrong expected move that the search happens to share would
    // still fail here.
    EXPECT_TRUE(MateSweep::is_mating_move(pos, m)) << c.name;
    EXPECT_EQ(m & 0xffff0000u, 0u) << "the 16-bit form carries no piece";
  }
}

INSTANTIATE_TEST_SUITE_P(Patterns, Mate1PlyCases, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<MateCase>& info) {
                           // googletest wants unique names without spaces or punctuation, so the
                           // descriptive text is converted before use.
                           return MateTest::case_name(info.param.name);
                         });

// The same positions seen from the other side (board turned round, colours
// swapped) give the mirrored answer.
std::string flip_sfen(const std::string& sfen) {
  Position pos;
  pos.set(sfen);
  Piece board[81];
  for (Square sq = SQ_ZERO; sq < SQ_NB; ++sq) {
    // Reads from the opposite square, so the piece on 5b lands on 5h.
    const Piece pc = pos.piece_on(Inv(sq));
    // Flipping the colour bit of an empty square would leave something other than NO_PIECE, so
    // empties are passed through.
    board[sq] = pc == NO_PIECE ? NO_PIECE : Piece(pc ^ PIECE_WHITE);
  }
  // White's hand comes first here, so the hands change owner together with the pieces on the
  // board.
  const Hand hands[2] = {pos.hand_of(WHITE), pos.hand_of(BLACK)};
  return Position::sfen_from_rawdata(board, hands, ~pos.side_to_move(), pos.game_ply());
}

// Turns the text of a move as flip_sfen turns the board: "6d4b+" becomes "4f6h+", and "R*5b"
// becomes "R*5h".
std::string flip_move(const std::string& usi) {
  if (usi == "none") return usi;
  // File and rank are each counted from the far end: for 6d, '9' - 5 gives 4 and 'i' - 3 gives f.
  auto flip_sq = [](char f, char r) { return std::string{char('9' - (f - '1')), char('i' - (r - 'a'))}; };
  // A drop keeps its first two characters, since the piece letter is a capital for either colour;
  // only the target square is turned.
  std::string s =
      usi[1] == '*' ? usi.substr(0, 2) + flip_sq(usi[2], usi[3]) : flip_sq(usi[0], usi[1]) + flip_sq(usi[2], usi[3]);
  // Only a promotion has a fifth character; drops and plain moves have four.
  if (usi.size() == 5) s += '+';
  return s;
}

// Compares exact moves, not just whether a mate was found, so ties must be broken the same way for
// both colours.
TEST(Mate1Ply, WhiteToMoveMirrorsBlack) {
  init_tables();
  for (const MateCase& c : CASES) {
    Position pos;
    pos.set(flip_sfen(c.sfen));
    EXPECT_EQ(to_usi_string(is_mate_in_1ply(pos)), flip_move(c.expected)) << c.name;
  }
}

TEST(Mate1Ply, NextSquareStepsBeyondAlongLines) {
  init_tables();
  using Mate1Ply::NextSquare;
  const Square sq55 = make_square(FILE_5, RANK_5);
  // From 5e through 5d the next square is 5c; the second index is the square stepped over, not a
  // direction.
  EXPECT_EQ(NextSquare[sq55][make_square(FILE_5, RANK_4)], uint32_t(make_square(FILE_5, RANK_3)));
  EXPECT_EQ(NextSquare[sq55][make_square(FILE_4, RANK_4)], uint32_t(make_square(FILE_3, RANK_3)));
  EXPECT_EQ(NextSquare[make_square(FILE_2, RANK_2)][make_square(FILE_1, RANK_1)], uint32_t(SQ_NB));  // off the board
  // 5e to 4c is a knight's jump, which lies on no rank, file or diagonal.
  EXPECT_EQ(NextSquare[sq55][make_square(FILE_4, RANK_3)], uint32_t(SQ_NB));                         // no line
  EXPECT_EQ(NextSquare[sq55][sq55], uint32_t(SQ_NB));
}

// The candidate tables are filters: every square from which a one-move check by
// that kind exists must be in them, and the king square never is.
TEST(Mate1Ply, CandidateTablesCoverEveryCheckingOrigin) {
  init_tables();
  using namespace Mate1Ply;
  for (Color c : {BLACK, WHITE})
    for (Square k = SQ_ZERO; k < SQ_NB; ++k) {
      const Color them = ~c;
      const Bitboard zone = EnemyField[c];
      // Effects are read backwards from the king: the squares a gold of the other colour would
      // attack from k are those where a gold of c gives check. Promoted silvers, knights, lances
      // and pawns use the same set.
      const Bitboard G = goldEffect(them, k);
      for (Square from = SQ_ZERO; from < SQ_NB; ++from) {
        // A gold on k shares its sideways squares with G, so without this skip the test would
        // demand k in a table that must not hold it.
        if (from == k) continue;
        // gold steps onto a gold check square
        if (goldEffect(c, from).test(G)) {
          EXPECT_TRUE(CheckCandidateBB[k][CHECK_CAND_GOLD][c].test(from));
        }
        // silver plain or promoting
        const Bitboard s = silverEffect(c, from);
        // The last term covers promoting on the way out of the zone. With Black's silver on 5c and
        // the king on 5d, 5c to 4d checks only as a promoted piece, and 4d is outside the zone.
        if (s.test(silverEffect(them, k)) || (s & G & zone) || (zone.test(from) && s.test(G))) {
          EXPECT_TRUE(CheckCandidateBB[k][CHECK_CAND_SILVER][c].test(from));
        }
        // knight plain or promoting
        const Bitboard n = knightEffect(c, from);
        // No term for leaving the zone is needed: knights, lances and pawns only move forward, so
        // from inside it they land inside it.
        if (n.test(knightEffect(them, k)) || (n & G & zone)) {
          EXPECT_TRUE(CheckCandidateBB[k][CHECK_CAND_KNIGHT][c].test(from));
        }
        // lance along its file onto a check square, or promoting beside the king
        const Bitboard l = lanceStepEffect(c, from);
        if (l.test(pawnEffect(them, k)) || (l & G & zone)) {
          EXPECT_TRUE(CHECK_CAND_BB[MATE_CAND_LANCE][k][c].test(from));
        }
        // pawns
        const Bitboard p = pawnEffect(c, from);
        // Check squares inside the zone are left to the promoting table below. With the king on
        // 5a, Black's pawn on 5c belongs there; with the king on 5d, a pawn on 5f belongs here.
        if (p.test(pawnEffect(them, k).and_not(zone))) {
          EXPECT_TRUE(CHECK_CAND_BB[MATE_CAND_PAWN][k][c].test(from));
        }
        if (p & G & zone) {
          EXPECT_TRUE(CHECK_CAND_BB[MATE_CAND_PAWN_PROMOTING][k][c].test(from));
        }
        // attacks of a neighbour on an empty board
        const Bitboard around = kingEffect(k);
        // The kinds run from lance to king inclusive. The check goes one way only: extra squares
        // in the table are allowed, missing ones are not.
        for (int kind = PIECE_TYPE_CHECK_LANCE; kind <= PIECE_TYPE_CHECK_KING; ++kind)
          if (StepEffectsBB[from][c][kind].test(around)) {
            EXPECT_TRUE(CHECK_AROUND_BB[k][kind][c].test(from));
          }
      }
      for (int kind = 0; kind < MATE_CAND_KIND_NB; ++kind) {
        EXPECT_FALSE(CHECK_CAND_BB[kind][k][c].test(k));
      }
      for (int kind = 0; kind < 8; ++kind) {
        EXPECT_FALSE(CHECK_AROUND_BB[k][kind][c].test(k));
      }
      // Unlike the filters above, this must match exactly: the short-range set is the union of
      // these five, and lances are not part of it.
      EXPECT_EQ(CHECK_CAND_BB[MATE_CAND_SHORT][k][c],
                CHECK_CAND_BB[MATE_CAND_PAWN][k][c] | CHECK_CAND_BB[MATE_CAND_PAWN_PROMOTING][k][c] |
                    CheckCandidateBB[k][CHECK_CAND_KNIGHT][c] | CheckCandidateBB[k][CHECK_CAND_SILVER][c] |
                    CheckCandidateBB[k][CHECK_CAND_GOLD][c]);
    }
}

}  // namespace
