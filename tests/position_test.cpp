// SFEN input/output, hash keys and incremental move making of Position.
#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "position_test_util.h"
#include "test_positions.h"

using namespace PositionTest;

namespace {

// Sets positions from SFEN text and checks them against fixed values: keys, feature numbers,
// material and the text written back. The other half of the work is incremental: random games
// compare each made move with a position set afresh, through expect_matches_fresh, and each undone
// move with a Snapshot taken beforehand. Each StateInfo is owned by the test and handed to
// do_move, so it has to live as long as the position refers to it. The fixture fills the shared
// tables before its first test, since set() and move making depend on them.
struct PositionBasics : ::testing::Test {
  static void SetUpTestSuite() { init_tables(); }
};

TEST_F(PositionBasics, StartposKeyAndRoundTrip) {
  Position pos;
  pos.set(SFEN_HIRATE);
  // A literal key also catches a change to the hash tables that stays consistent with itself,
  // which comparing two positions would not show.
  EXPECT_EQ(pos.key(), 0x75a12070b8bd438aULL);
  EXPECT_EQ(pos.sfen(), SFEN_HIRATE);
  EXPECT_EQ(pos.state()->material, 0);
  // The lowest bit of the board key holds the side to move: 0 for black, 1 for white.
  EXPECT_EQ(pos.board_key() & 1, 0u);
  EXPECT_TRUE(pos.pos_is_ok());
  // Features of the black king on 5i and the black pawn on 7g.
  const auto* l = pos.eval_list();
  EXPECT_EQ(l->black_view[PIECE_NUMBER_BKING], 1592);
  EXPECT_EQ(l->white_view[PIECE_NUMBER_BKING], 1665);
  // The pawn's number is looked up by piece and square, so the test does not depend on the order
  // in which set() hands out numbers.
  const PieceNumber p = l->piece_no_of_board(B_PAWN, make_square(FILE_7, RANK_7));
  EXPECT_EQ(l->black_view[p], 150);
  EXPECT_EQ(l->white_view[p], 191);
}

TEST_F(PositionBasics, SfenTextForms) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1", nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 b R2Ps 7", nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 w 10p 3", nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 b -", "4k4/9/9/9/9/9/9/9/4K4 b - 0"},
      {"4k4/9/9/9/9/9/9/9/4K4 b 2P 5", nullptr},
      // Hand kinds are written rook, bishop, gold, silver, knight, lance, pawn.
      {"4k4/9/9/9/9/9/9/9/4K4 b PLNSGBR 2", "4k4/9/9/9/9/9/9/9/4K4 b RBGSNLP 2"},
      {"+l+n+sgkg+s+n+l/1+r5+b1/+p+p+p+p+p+p+p+p+p/9/9/9/9/9/4K4 w - 40", nullptr},
      // Unknown characters are skipped; a "+" before a gold is dropped.
      {"4k4/9/9/9/9/9/9/9/3+GK4 b x2Py 1", "4k4/9/9/9/9/9/9/9/3GK4 b 2P 1"},
      // Move numbers are clamped: the search adds its depth to them.
      {"4k4/9/9/9/9/9/9/9/4K4 b - 1000000", nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 b - 2147483600", "4k4/9/9/9/9/9/9/9/4K4 b - 1000000"},
      {"4k4/9/9/9/9/9/9/9/4K4 b - 99999999999", "4k4/9/9/9/9/9/9/9/4K4 b - 1000000"},
      {"4k4/9/9/9/9/9/9/9/4K4 b - -5", "4k4/9/9/9/9/9/9/9/4K4 b - 0"},
  };
  for (const auto& c : cases) {
    Position pos;
    pos.set(c.in);
    // A null out means the text must come back unchanged; otherwise out is the normal form, as
    // when "b -" without a move number comes back as "b - 0".
    EXPECT_EQ(pos.sfen(), c.out ? c.out : c.in) << c.in;
    EXPECT_TRUE(pos.pos_is_ok()) << c.in;
  }
  Position pos;
  pos.set("4k4/9/9/9/9/9/9/9/4K4 w 10p 3");
  EXPECT_EQ(hand_count(pos.hand_of(WHITE), PAWN), 10);
  EXPECT_EQ(pos.side_to_move(), WHITE);
  EXPECT_EQ(pos.game_ply(), 3);
  EXPECT_EQ(pos.board_key() & 1, 1u);
}

TEST_F(PositionBasics, HandFeaturesAndMaterial) {
  Position pos;
  pos.set("4k4/9/9/9/9/9/9/9/4K4 b 18P2r 1");
  const auto* l = pos.eval_list();
  std::vector<int> pawns;
  // Eighteen pawns in one hand take eighteen different features, 1 to 18. Sorting leaves open
  // which piece number holds which.
  for (int n = 0; n < 18; ++n) pawns.push_back(l->black_view[n]);
  std::sort(pawns.begin(), pawns.end());
  for (int i = 0; i < 18; ++i) EXPECT_EQ(pawns[i], 1 + i);
  // Material counts from black's side, with hands included: 1620 for the pawns less 1980 for
  // white's two rooks gives -360.
  EXPECT_EQ(pos.state()->material, 18 * 90 - 2 * 990);
  // Only the two kings on the board: they cancel out.
  pos.set("4k4/9/9/9/9/9/9/9/4K4 b RB2G2S2N2L9Prb2g2s2n2l9p 1");
  EXPECT_EQ(pos.state()->material, 0);
}

TEST_F(PositionBasics, BoardPicture) {
  Position pos;
  pos.set(SFEN_HIRATE);
  std::ostringstream ss;
  ss << pos;
  const std::string s = ss.str();
  EXPECT_NE(s.find("sfen " + SFEN_HIRATE + "\n"), std::string::npos);
  EXPECT_NE(s.find("手番 = 先手\n"), std::string::npos);
  EXPECT_NE(s.find("先手 手駒 :  , 後手 手駒 : \n"), std::string::npos);
  EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 12);
}

// Everything do_move/undo_move must restore.
struct Snapshot {
  std::array<Piece, SQ_NB> board;
  Hand hands[2];
  Key bk, hk;
  Color side;
  int ply;
  Square kings[2];
  Bitboard checkers;
  std::array<int, PIECE_NUMBER_NB> bv, wv, idx;
  // Copies values out of the evaluation list instead of keeping its pointer, because later moves
  // change that list in place.
  explicit Snapshot(const Position& pos) {
    for (Square s = SQ_ZERO; s < SQ_NB; ++s) board[s] = pos.piece_on(s);
    hands[0] = pos.hand_of(BLACK);
    hands[1] = pos.hand_of(WHITE);
    bk = pos.board_key();
    hk = pos.hand_key();
    side = pos.side_to_move();
    ply = pos.game_ply();
    kings[0] = pos.king_square(BLACK);
    kings[1] = pos.king_square(WHITE);
    checkers = pos.checkers();
    const auto* l = pos.eval_list();
    for (int n = 0; n < PIECE_NUMBER_NB; ++n) {
      bv[n] = l->black_view[n];
      wv[n] = l->white_view[n];
      // Follows each feature back to its piece number, so an undo that restores the views but not
      // the reverse index is noticed.
      idx[n] = l->number_of[l->black_view[n]];
    }
  }
  bool operator==(const Snapshot& o) const {
    // Views are compared number by number, stricter than the sorted views of expect_matches_fresh:
    // undo must return each feature to the same piece number.
    return board == o.board && hands[0] == o.hands[0] && hands[1] == o.hands[1] && bk == o.bk && hk == o.hk &&
           side == o.side && ply == o.ply && kings[0] == o.kings[0] && kings[1] == o.kings[1] &&
           checkers == o.checkers && bv == o.bv && wv == o.wv && idx == o.idx;
  }
};

// Random games: after each move the incremental state equals a fresh set-up, the
// checkers match gives_check, and undo restores everything.
TEST_F(PositionBasics, RandomPlayoutsStayConsistent) {
  const char* starts[] = {
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",
      TestPositions::MATSURI_SFEN,
      "8l/1l+R2P3/p2pBG1pp/kps1p4/Nn1P2G2/P1P1P2PP/1PS6/1KSG3+r1/LN2+p3L w Sbgn3p 124",
  };
  // The fixed seed makes a failing game repeatable.
  PRNG rng(1234);
  int moves = 0;
  for (const char* start : starts) {
    for (int game = 0; game < 20; ++game) {
      Position pos;
      pos.set(start);
      // Sized once and not grown: reallocation would move records that the position and their
      // previous links still point to.
      std::vector<StateInfo> states(256);
      std::vector<Move> line;
      for (int ply = 0; ply < 200; ++ply) {
        auto ml = legal_moves(pos);
        if (ml.empty()) break;
        const Move m = ml[rng.rand(ml.size())];
        const Snapshot before(pos);
        // Has to be asked before the move is made; do_move then receives the answer, and the
        // checkers are compared with it afterwards.
        const bool check = pos.gives_check(m);
        pos.do_move(m, states[ply], check);
        ++moves;
        EXPECT_EQ(check, bool(pos.checkers())) << start << " " << to_usi_string(m);
        EXPECT_EQ(pos.state()->capturedPiece, before.board[move_to(m)]);
        expect_matches_fresh(pos, std::string(start) + " after " + to_usi_string(m));
        pos.undo_move(m);
        EXPECT_TRUE(Snapshot(pos) == before) << start << " undo " << to_usi_string(m);
        // Plays the move again into the same record, which the undo has released, so the game also
        // continues from an undone state.
        pos.do_move(m, states[ply], check);
        line.push_back(m);
        // EXPECT does not end the test, so this stops at the first bad ply before later ones
        // repeat the failure.
        if (HasFailure()) return;
      }
      // Unwind the whole game back to the start.
      while (!line.empty()) {
        // Moves come off in reverse order, as each undo expects the move made last.
        pos.undo_move(line.back());
        line.pop_back();
      }
      Position fresh;
      fresh.set(start);
      EXPECT_EQ(pos.key(), fresh.key());
      EXPECT_EQ(pos.sfen(), fresh.sfen());
    }
  }
  // Guards against games that end at once and prove nothing: 60 games must average more than 83 of
  // their 200 possible plies.
  EXPECT_GT(moves, 5000);
}

TEST_F(PositionBasics, NullMoveAndCopy) {
  Position pos;
  pos.set("lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL w - 2");
  StateInfo si;
  const Key before = pos.board_key();
  const Value mat = pos.state()->material;
  pos.do_null_move(si);
  // Passing flips the side bit and leaves the rest of the board key alone.
  EXPECT_EQ(pos.board_key(), before ^ 1);
  EXPECT_EQ(pos.side_to_move(), BLACK);
  EXPECT_EQ(pos.state()->pliesFromNull, 0);
  EXPECT_EQ(pos.state()->material, mat);
  Position fresh;
  fresh.set(pos.sfen());
  // The squares that give check depend on who is to move, so a null move has to recompute them.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(pos.check_squares(Piece(k)), fresh.check_squares(Piece(k)));
  EXPECT_EQ(pos.key(), fresh.key());
  pos.undo_null_move();
  EXPECT_EQ(pos.board_key(), before);
  EXPECT_EQ(pos.side_to_move(), WHITE);

  // A copy takes over the current record and starts its own node count.
  StateInfo s2;
  pos.do_move(pos.move16_to_move(move_from_usi("3c3d")), s2);
  Position copy;
  copy = pos;
  EXPECT_EQ(copy.key(), pos.key());
  EXPECT_EQ(copy.sfen(), pos.sfen());
  EXPECT_EQ(copy.nodes_searched(), 0u);
  EXPECT_NE(copy.state(), pos.state());
  // The copy has its own current record but shares the earlier ones, which must therefore outlive
  // both positions.
  EXPECT_EQ(copy.state()->previous, pos.state()->previous);
}

TEST_F(PositionBasics, MaterialDeltas) {
  struct Case {
    const char* sfen;
    const char* move;
    int delta;
  };
  const Case cases[] = {
      {"4k4/9/9/4p4/4P4/9/9/9/4K4 b - 1", "5e5d", 180},    {"4k4/9/9/9/9/9/9/4+R4/4K4 w - 1", nullptr, 0},
      {"4k4/4r4/9/9/9/9/9/4+R4/4K4 w - 1", "5b5h", -2385}, {"4k4/9/9/9/9/9/4S4/9/4K4 b - 1", nullptr, 0},
      {"4k4/9/9/4S4/9/9/9/9/4K4 b - 1", "5d5c+", 45},      {"k8/9/2+l6/9/3N5/9/9/9/4K4 b - 1", "6e7c+", 990},
  };
  for (const auto& c : cases) {
    if (!c.move) continue;
    Position pos;
    pos.set(c.sfen);
    const Value before = pos.state()->material;
    StateInfo si;
    const Move m = pos.move16_to_move(move_from_usi(c.move));
    ASSERT_TRUE(pos.pseudo_legal<true>(m) && pos.legal(m)) << c.sfen << " " << c.move;
    pos.do_move(m, si);
    // The delta is signed for black whoever moves: pawn takes pawn gives 90 + 90 = 180, while
    // white's rook taking the promoted rook gives -2385.
    EXPECT_EQ(pos.state()->material - before, c.delta) << c.sfen << " " << c.move;
    EXPECT_EQ(pos.state()->material, Eval::material(pos));
  }
}

// A discovered lance check names exactly the lance.
TEST_F(PositionBasics, DiscoveredLanceCheck) {
  Position pos;
  // Lance 5i behind a silver on 5f; the white king on 5b with a black silver behind it on 5a.
  pos.set("4S4/4k4/9/9/9/4S4/9/9/4L3K b - 1");
  StateInfo si;
  const Move m = pos.move16_to_move(move_from_usi("5f4e"));
  // The silver leaves file 5 and does not itself attack 5b from 4e, so the check comes from the
  // lance alone.
  ASSERT_TRUE(pos.gives_check(m));
  pos.do_move(m, si, true);
  // Exact equality also rules out the black silver on 5a, which stands next to the king but does
  // not check it.
  EXPECT_EQ(pos.checkers(), Bitboard(make_square(FILE_5, RANK_9)));
  EXPECT_TRUE(pos.pos_is_ok());
}

}  // namespace
