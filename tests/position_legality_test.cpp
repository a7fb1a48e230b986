// Check, legality, move validation and repetition queries of Position.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "position_test_util.h"
#include "test_positions.h"

using namespace PositionTest;

namespace {

struct PositionQueries : ::testing::Test {
  static void SetUpTestSuite() { init_tables(); }
};

Move mv(const Position& pos, const std::string& usi) { return pos.move16_to_move(move_from_usi(usi)); }

TEST_F(PositionQueries, Repetition) {
  struct Case {
    const char* sfen;
    std::vector<const char*> moves;
    RepetitionState expected;
  };
  const Case cases[] = {
      {"8k/9/9/9/9/9/9/9/4K4 b - 1", {"5i5h", "1a2a", "5h5i", "2a1a"}, REPETITION_DRAW},
      // Black checks with both moves of the cycle and is to move again.
      {"8k/9/9/9/9/9/9/9/4K2R1 b - 1", {"2i1i", "1a2a", "1i2i", "2a1a"}, REPETITION_LOSE},
      // White is to move and Black checked with each of its moves.
      {"8k/9/9/9/9/9/9/9/4K3R w - 1", {"1a2a", "1i2i", "2a1a", "2i1i"}, REPETITION_WIN},
      // White drops a pawn that Black takes: same board, Black one pawn up.
      {"8k/9/9/9/4R4/9/9/9/K8 b p 1",
       {"5e5f", "P*5e", "5f5e", "1a2a", "9i9h", "2a1b", "9h9i", "1b1a"},
       REPETITION_SUPERIOR},
      // One ply later White, to move, is one pawn down against eight plies before.
      {"8k/9/9/9/4R4/9/9/9/K8 b p 1",
       {"5e5f", "P*5e", "5f5e", "1a2a", "9i9h", "2a1b", "9h9i", "1b1a", "5e5f"},
       REPETITION_INFERIOR},
      {"8k/9/9/9/9/9/9/9/4K4 b - 1", {"5i5h", "1a2a", "5h5g", "2a1a"}, REPETITION_NONE},
  };
  for (const auto& c : cases) {
    Position pos;
    pos.set(c.sfen);
    std::deque<StateInfo> states;
    for (const char* w : c.moves) {
      const Move m = mv(pos, w);
      ASSERT_TRUE(pos.pseudo_legal<true>(m) && pos.legal(m)) << c.sfen << " " << w;
      states.emplace_back();
      pos.do_move(m, states.back());
    }
    EXPECT_EQ(pos.is_repetition(16), c.expected) << c.sfen;
    // Fewer than four plies of history are never searched.
    EXPECT_EQ(pos.is_repetition(3), REPETITION_NONE) << c.sfen;
  }

  // A null move cuts the history.
  Position pos;
  pos.set("8k/9/9/9/9/9/9/9/4K4 b - 1");
  std::deque<StateInfo> states(8);
  int i = 0;
  for (const char* w : {"5i5h", "1a2a", "5h5i"}) pos.do_move(mv(pos, w), states[i++]);
  pos.do_null_move(states[i++]);
  pos.do_move(mv(pos, "5i5h"), states[i++]);
  EXPECT_EQ(pos.state()->pliesFromNull, 1);
  EXPECT_EQ(pos.is_repetition(16), REPETITION_NONE);
}

// Same board at distances 4 and 8 with Black (to move) holding one pawn now; the
// hand stored four plies back is rewritten. Uncomparable hands go on to distance 8.
TEST_F(PositionQueries, RepetitionHandComparison) {
  auto hand = [](int pawns, int golds) {
    Hand h = HAND_ZERO;
    add_hand(h, PAWN, pawns);
    add_hand(h, GOLD, golds);
    return h;
  };
  const struct {
    Hand at4;
    Hand at8;
    RepetitionState expected;
  } cases[] = {
      {hand(1, 0), hand(1, 0), REPETITION_DRAW},
      {hand(0, 0), hand(1, 0), REPETITION_SUPERIOR},
      {hand(2, 0), hand(1, 0), REPETITION_INFERIOR},
      {hand(1, 1), hand(1, 0), REPETITION_INFERIOR},
      // One pawn more and one gold fewer: no verdict at 4, the draw at 8 decides.
      {hand(0, 1), hand(1, 0), REPETITION_DRAW},
      {hand(0, 1), hand(0, 0), REPETITION_SUPERIOR},
      {hand(0, 1), hand(0, 1), REPETITION_NONE},
  };
  for (const auto& c : cases) {
    Position pos;
    pos.set("8k/9/9/9/9/9/9/9/4K4 b P 1");
    std::deque<StateInfo> states;
    for (int lap = 0; lap < 2; ++lap)
      for (const char* w : {"5i5h", "1a2a", "5h5i", "2a1a"}) {
        states.emplace_back();
        pos.do_move(mv(pos, w), states.back());
      }
    ASSERT_EQ(pos.state()->hand, hand(1, 0));
    StateInfo* at4 = pos.state()->previous->previous->previous->previous;
    StateInfo* at8 = at4->previous->previous->previous->previous;
    ASSERT_EQ(at8->previous, nullptr);
    at4->hand = c.at4;
    at8->hand = c.at8;
    EXPECT_EQ(pos.is_repetition(16), c.expected) << hand_count(c.at4, PAWN) << "P" << hand_count(c.at4, GOLD) << "G";
    // The search limit stops the walk before distance 8.
    if (c.at4 == hand(0, 1)) {
      EXPECT_EQ(pos.is_repetition(7), REPETITION_NONE);
    }
  }
}

TEST_F(PositionQueries, PawnDropMate) {
  struct Case {
    const char* sfen;
    const char* note;
    bool legal;
  };
  const Case cases[] = {
      {"8k/9/9/9/9/9/9/9/4K4 b P 1", "unprotected: the king takes", true},
      {"8k/9/6NG1/9/9/9/9/9/4K4 b P 1", "protected, escapes covered", false},
      {"8k/9/6N2/9/9/9/9/9/4K4 b P 1", "unprotected", true},
      {"8k/9/7G1/9/9/9/9/9/4K4 b P 1", "escape to 2a", true},
      {"7sk/9/6NG1/9/9/9/9/9/4K4 b P 1", "the silver takes", true},
      {"4R2sk/9/6NG1/9/9/9/9/9/4K4 b P 1", "the silver is pinned along the rank", false},
      {"8k/9/6NGg/9/9/9/9/9/4K3L b P 1", "a capturer pinned on the file stays on it", true},
  };
  const Square to = make_square(FILE_1, RANK_2);
  for (const auto& c : cases) {
    Position pos;
    pos.set(c.sfen);
    ASSERT_TRUE(pos.pos_is_ok()) << c.sfen;
    EXPECT_EQ(pos.legal_drop(to), c.legal) << c.sfen << ": " << c.note;
    // The drop validation agrees, and so does the legal generator.
    const Move m = mv(pos, "P*1b");
    EXPECT_EQ(pos.pseudo_legal<true>(m), c.legal) << c.sfen;
    const auto legal = legal_moves(pos);
    EXPECT_EQ(std::find(legal.begin(), legal.end(), m) != legal.end(), c.legal) << c.sfen;
  }
}

TEST_F(PositionQueries, PseudoLegal) {
  struct Case {
    const char* sfen;
    const char* move;
    bool all;  // pseudo_legal<true>
    bool gen;  // pseudo_legal<false>
  };
  const Case cases[] = {
      {"4k4/9/9/6P2/9/9/9/9/4K4 b - 1", "3d3c", true, false},
      {"4k4/9/9/6P2/9/9/9/9/4K4 b - 1", "3d3c+", true, true},
      {"4k4/6P2/9/9/9/9/9/9/4K4 b - 1", "3b3a", false, false},
      {"4k4/6P2/9/9/9/9/9/9/4K4 b - 1", "3b3a+", true, true},
      {"4k4/9/6L2/9/9/9/9/9/4K4 b - 1", "3c3b", true, false},
      {"4k4/9/6L2/9/9/9/9/9/4K4 b - 1", "3c3a", false, false},
      {"4k4/9/9/6N2/9/9/9/9/4K4 b - 1", "3d2b", false, false},
      {"4k4/9/9/6N2/9/9/9/9/4K4 b - 1", "3d2b+", true, true},
      {"4k4/9/9/7B1/9/9/9/9/4K4 b - 1", "2d3c", true, false},
      {"4k4/9/9/7B1/9/9/9/9/4K4 b - 1", "2d3c+", true, true},
      {"4k4/9/9/7B1/9/9/9/9/4K4 b - 1", "2d4f+", false, false},  // promotion outside the zone
      {"4k4/9/9/7B1/9/9/9/9/4K4 b - 1", "2d5g", true, true},
      {"4k4/9/9/7B1/9/9/9/9/4K4 b - 1", "2d1d", false, false},  // not a bishop move
      {"4k4/9/9/9/9/9/9/4G4/4K4 b - 1", "5h5g+", false, false},
      {"4k4/9/9/9/9/9/9/4G4/4K4 b - 1", "5h5i", false, false},  // own piece on the square
      {"4k4/9/9/9/9/9/9/4g4/4K4 b - 1", "5h5g", false, false},  // not the mover's piece
      {"4k4/9/9/9/9/9/9/9/4K4 b P 1", "P*5a", false, false},
      {"4k4/9/9/9/9/9/9/9/4K4 b P 1", "P*5b", true, true},
      {"4k4/9/9/9/9/9/9/9/4K4 b P 1", "P*5e", true, true},
      {"4k4/9/9/9/9/9/9/9/4K4 b P 1", "L*5e", false, false},  // not in hand
      {"4k4/9/9/9/9/9/4P4/9/4K4 b P 1", "P*5e", false, false},
      {"4k4/9/9/9/9/9/9/9/4K4 b N 1", "N*5b", false, false},
      {"4k4/9/9/9/9/9/9/9/4K4 b N 1", "N*5c", true, true},
      // In check: blocks and captures only.
      {"4r3k/9/9/9/9/9/9/9/4K4 b G 1", "G*5e", true, true},
      {"4r3k/9/9/9/9/9/9/9/4K4 b G 1", "G*4e", false, false},
      {"4r3k/9/9/9/9/9/9/3G5/4K4 b - 1", "6h5h", true, true},
      {"4r3k/9/9/9/9/9/9/3G5/4K4 b - 1", "6h6g", false, false},
      {"4r3k/9/9/9/9/9/9/3G5/4K4 b - 1", "5i4i", true, true},
  };
  for (const auto& c : cases) {
    Position pos;
    pos.set(c.sfen);
    const Move m = mv(pos, c.move);
    EXPECT_EQ(pos.pseudo_legal<true>(m), c.all) << c.sfen << " " << c.move;
    EXPECT_EQ(pos.pseudo_legal<false>(m), c.gen) << c.sfen << " " << c.move;
  }
  // The piece bits of the full move must match the board.
  Position pos;
  pos.set("4k4/9/9/6P2/9/9/9/9/4K4 b - 1");
  const Move m = mv(pos, "3d3c+");
  EXPECT_FALSE(pos.pseudo_legal<true>(Move(m ^ (1u << 17))));
  EXPECT_FALSE(pos.pseudo_legal<true>(Move(m | (1u << 24))));
  EXPECT_FALSE(pos.pseudo_legal<true>(Move(make_move_drop(PAWN, make_square(FILE_5, RANK_5)) | MOVE_PROMOTE)));
}

TEST_F(PositionQueries, GeneratedMovesAreValid) {
  // Everything the generator gives passes validation, in varied positions.
  const char* sfens[] = {
      SFEN_HIRATE.c_str(),
      TestPositions::MATSURI_SFEN,
      "8l/1l+R2P3/p2pBG1pp/kps1p4/Nn1P2G2/P1P1P2PP/1PS6/1KSG3+r1/LN2+p3L w Sbgn3p 124",
      "4r3k/9/9/9/9/9/9/3G5/4K4 b G 1",
  };
  for (const char* s : sfens) {
    Position pos;
    pos.set(s);
    GenMoveList<GEN_LEGAL> gen(pos);
    for (Move m : gen) {
      EXPECT_TRUE(pos.pseudo_legal<false>(m)) << s << " " << to_usi_string(m);
      EXPECT_TRUE(pos.pseudo_legal<true>(m)) << s << " " << to_usi_string(m);
      EXPECT_TRUE(pos.legal(m)) << s << " " << to_usi_string(m);
      EXPECT_EQ(pos.move16_to_move(Move(move16(m))), m) << s;
    }
  }
}

TEST_F(PositionQueries, LegalAndMoveCompletion) {
  Position pos;
  // The black silver on 5h is pinned by the rook on 5a.
  pos.set("4r3k/9/9/9/9/9/9/4S4/4K4 b - 1");
  EXPECT_TRUE(pos.legal(mv(pos, "5h5g")));
  EXPECT_FALSE(pos.legal(mv(pos, "5h4g")));
  EXPECT_TRUE(pos.legal(mv(pos, "5i4h")));
  EXPECT_TRUE(pos.legal(mv(pos, "5i4i")));
  EXPECT_EQ(pos.pinned_pieces(BLACK), Bitboard(make_square(FILE_5, RANK_8)));

  pos.set("4k4/9/9/9/9/9/9/9/4K4 w p 1");
  const Move drop = mv(pos, "P*5e");
  EXPECT_EQ(moved_piece_after(drop), W_PAWN);
  EXPECT_EQ(int((drop >> 16) & 31), 17);
  pos.set("4k4/9/9/4S4/9/9/9/9/4K4 b - 1");
  EXPECT_EQ(moved_piece_after(mv(pos, "5d5c+")), B_PRO_SILVER);
  EXPECT_EQ(moved_piece_after(mv(pos, "5d5c")), B_SILVER);

  // capture_or_pawn_promotion
  pos.set("4k4/9/4p4/4P4/6P2/9/9/9/4K4 b - 1");
  EXPECT_TRUE(pos.capture_or_pawn_promotion(mv(pos, "5d5c")));
  EXPECT_FALSE(pos.capture_or_pawn_promotion(mv(pos, "3e3d")));
  pos.set("4k4/9/9/6P2/9/9/9/9/4K4 b - 1");
  EXPECT_TRUE(pos.capture_or_pawn_promotion(mv(pos, "3d3c+")));
  EXPECT_FALSE(pos.capture_or_pawn_promotion(mv(pos, "3d3c")));
}

TEST_F(PositionQueries, GivesCheck) {
  struct Case {
    const char* sfen;
    const char* move;
    bool check;
  };
  const Case cases[] = {
      // Silver between the lance 5i and the king 5a.
      {"4k4/9/9/9/9/4S4/9/9/4L3K b - 1", "5f5e", false},  // stays on the line
      {"4k4/9/9/9/9/4S4/9/9/4L3K b - 1", "5f4e", true},   // uncovers the lance
      {"4k4/9/4S4/9/9/9/9/9/4L3K b - 1", "5c5b", true},   // stays on the line but checks itself
      {"4k4/9/4S4/9/9/9/9/9/4L3K b - 1", "5c4d", true},
      {"4k4/9/9/9/9/9/9/9/4K4 b G 1", "G*5b", true},
      {"4k4/9/9/9/9/9/9/9/4K4 b G 1", "G*5c", false},
      {"4k4/9/9/9/9/9/9/9/4K4 b N 1", "N*4c", true},
      {"4k4/9/9/9/9/9/9/9/4K4 b B 1", "B*1e", true},
      {"4k4/9/2p6/9/9/9/9/9/4K4 b B 1", "B*9e", false},  // blocked diagonal
      // Bishop behind a rook on the diagonal to the king 5a.
      {"4k4/9/9/7R1/8B/9/9/9/4K4 b - 1", "2d2a", true},
      {"4k4/9/9/7R1/8B/9/9/9/4K4 b - 1", "2d2h", true},
      {"4k4/9/9/9/9/9/9/9/4K4 b - 1", "5i5h", false},
      // Promotion makes the check.
      {"4k4/6S2/9/9/9/9/9/9/4K4 b - 1", "3b4a+", true},
      {"4k4/6S2/9/9/9/9/9/9/4K4 b - 1", "3b4a", false},
      {"3k5/9/9/4S4/9/9/9/9/4K4 b - 1", "5d5c", false},
      {"3k5/9/9/4S4/9/9/9/9/4K4 b - 1", "5d5c+", false},
  };
  for (const auto& c : cases) {
    Position pos;
    pos.set(c.sfen);
    const Move m = mv(pos, c.move);
    ASSERT_TRUE(pos.pseudo_legal<true>(m) && pos.legal(m)) << c.sfen << " " << c.move;
    EXPECT_EQ(pos.gives_check(m), c.check) << c.sfen << " " << c.move;
    StateInfo si;
    pos.do_move(m, si, pos.gives_check(m));
    EXPECT_EQ(bool(pos.checkers()), c.check) << c.sfen << " " << c.move;
    EXPECT_TRUE(pos.pos_is_ok());
  }
}

}  // namespace

namespace {

// Every conceivable 16-bit move: validation plus legality accept exactly the generated moves.
TEST_F(PositionQueries, ValidationMatchesGeneratorExhaustively) {
  const char* starts[] = {
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",
      TestPositions::MATSURI_SFEN,
  };
  PRNG rng(4242);
  int positions = 0;
  for (const char* start : starts) {
    for (int game = 0; game < 4; ++game) {
      Position pos;
      pos.set(start);
      std::vector<StateInfo> states(120);
      for (int ply = 0; ply < 120; ++ply) {
        const auto all = legal_moves(pos);
        if (all.empty()) break;
        GenMoveList<GEN_LEGAL> genList(pos);
        const std::vector<Move> gen(genList.begin(), genList.end());
        auto contains = [](const std::vector<Move>& v, Move m) { return std::find(v.begin(), v.end(), m) != v.end(); };
        std::vector<Move> candidates;
        for (int from = 0; from < SQ_NB; ++from)
          for (int to = 0; to < SQ_NB; ++to) {
            candidates.push_back(make_move(Square(from), Square(to)));
            candidates.push_back(make_move_promote(Square(from), Square(to)));
          }
        for (Piece pr = PAWN; pr < KING; ++pr)
          for (int to = 0; to < SQ_NB; ++to) candidates.push_back(make_move_drop(pr, Square(to)));
        for (Move m16 : candidates) {
          const Move m = pos.move16_to_move(m16);
          const bool okAll = pos.pseudo_legal<true>(m) && pos.legal(m);
          const bool okGen = pos.pseudo_legal<false>(m) && pos.legal(m);
          ASSERT_EQ(okAll, contains(all, m)) << pos.sfen() << " " << to_usi_string(m);
          ASSERT_EQ(okGen, contains(gen, m)) << pos.sfen() << " " << to_usi_string(m);
        }
        ++positions;
        pos.do_move(all[rng.rand(all.size())], states[ply]);
      }
    }
  }
  EXPECT_GT(positions, 400);
}

}  // namespace
