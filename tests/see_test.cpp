// Static exchange evaluation against a slow reference that plays the exchange
// out with real captures on the destination square.
#include <gtest/gtest.h>

#include <algorithm>

#include "evaluate_material.h"
#include "position_test_util.h"
#include "test_positions.h"

using namespace PositionTest;
using Eval::CapturePieceValue;

namespace {

struct See : ::testing::Test {
  static void SetUpTestSuite() { init_tables(); }
};

Move mv(const Position& pos, const std::string& usi) { return pos.move16_to_move(move_from_usi(usi)); }

// Pins of the position the exchange starts from; they hold while every pinner stands.
struct RootPins {
  Bitboard blockers[COLOR_NB];
  Bitboard pinners[COLOR_NB];
};

bool pinner_gone(const Position& pos, const RootPins& pins, Color c, Square to) {
  bool gone = false;
  foreach_bb(pins.pinners[c], [&](Square p) { gone |= p == to || pos.piece_on(p) == NO_PIECE; });
  return gone;
}

// Best gain of the side to move from capturing on `to` (0 when it stops), where the
// piece on `to` is worth victim. Attackers by the fixed group order, lowest square first.
int exchange_gain(Position& pos, Square to, const RootPins& pins, int victim) {
  const Color stm = pos.side_to_move();
  Bitboard attackers = pos.attackers_to(stm, to);
  if (!pinner_gone(pos, pins, stm, to)) attackers = attackers.and_not(pins.blockers[stm]);
  if (!attackers) return 0;
  const Piece order[] = {PAWN, LANCE, KNIGHT, SILVER, GOLD, BISHOP, ROOK, HORSE, DRAGON};
  Square from = SQ_NB;
  for (Piece pt : order) {
    const Bitboard b = attackers & pos.pieces(stm, pt);
    if (b) {
      from = b.lsb();
      break;
    }
  }
  if (from == SQ_NB) {
    // Only the king: it takes when nothing of the other side attacks the square.
    return pos.attackers_to(~stm, to) ? 0 : victim;
  }
  const Piece pc = pos.piece_on(from);
  const Move m = make_move(from, to, pc);
  StateInfo si;
  pos.do_move(m, si, pos.gives_check(m));
  const int g = std::max(0, victim - exchange_gain(pos, to, pins, CapturePieceValue[type_of(pc)]));
  pos.undo_move(m);
  return g;
}

bool reference_see_ge(Position& pos, Move m, int threshold) {
  const Square to = move_to(m);
  const int victim = CapturePieceValue[pos.piece_on(to)];
  const Piece kind = is_drop(m) ? move_dropped_piece(m) : type_of(pos.piece_on(move_from(m)));
  if (kind == KING) return victim >= threshold;
  RootPins pins;
  for (Color c : {BLACK, WHITE}) {
    pins.blockers[c] = pos.blockers_for_king(c);
    pins.pinners[c] = pos.pinners_for_king(c);
  }
  // The promotion does not count: the piece arrives unpromoted.
  const Move plain = is_drop(m) ? m : make_move(move_from(m), to, pos.piece_on(move_from(m)));
  StateInfo si;
  pos.do_move(plain, si, pos.gives_check(plain));
  const int v = victim - exchange_gain(pos, to, pins, CapturePieceValue[kind]);
  pos.undo_move(plain);
  return v >= threshold;
}

TEST_F(See, EdgeCases) {
  struct Case {
    const char* sfen;
    const char* move;
    int threshold;
    bool expected;
  };
  const Case cases[] = {
      // Undefended piece.
      {"4k4/9/9/4p4/9/4R4/9/9/4K4 b - 1", "5f5d", 180, true},
      {"4k4/9/9/4p4/9/4R4/9/9/4K4 b - 1", "5f5d", 181, false},
      // Silver takes a pawn that a pawn defends.
      {"4k4/9/4p4/4p4/4S4/9/9/9/4K4 b - 1", "5e5d", 0, false},
      {"4k4/9/4p4/4p4/4S4/9/9/9/4K4 b - 1", "5e5d", -810, true},
      // King takes an undefended piece.
      {"4k4/9/9/9/9/9/9/4p4/4K4 b - 1", "5i5h", 180, true},
      {"4k4/9/9/9/9/9/9/4p4/4K4 b - 1", "5i5h", 181, false},
      // A horse behind the capturing bishop joins: 1980 - 1710 + 1080.
      {"4k4/9/4g4/4r4/5B3/6+B2/9/9/4K4 b - 1", "4e5d", 1350, true},
      {"4k4/9/4g4/4r4/5B3/9/9/9/4K4 b - 1", "4e5d", 271, false},
      {"4k4/9/4g4/4r4/5B3/9/9/9/4K4 b - 1", "4e5d", 270, true},
      {"4k4/9/4r4/4p4/9/4R4/9/9/4K4 b - 1", "5f5d", 1, false},
      // A black lance behind a black rook points at the square and joins.
      {"4k4/9/4r4/4p4/9/4R4/4L4/9/4K4 b - 1", "5f5d", 180, true},
      // A white lance behind the black rook points away and does not help Black.
      {"4k4/9/4r4/4p4/9/4R4/4l4/9/3K5 b - 1", "5f5d", 1, false},
      // A pinned defender does not recapture while its pinner stands.
      {"2k6/9/2s6/3p5/4B4/9/9/9/2R1K4 b - 1", "5e6d", 180, true},
      {"2k6/9/2s6/3p5/4B4/9/9/9/4K4 b - 1", "5e6d", 180, false},
      // The gold on 7c is pinned by the rook on 5c: alone it cannot take on 6c...
      {"9/9/k1g1R4/9/9/9/9/9/4K4 b S 1", "S*6c", 0, true},
      // ...but once the rook has recaptured there, it may: Black stops at -990.
      {"9/3s5/k1g1R4/9/9/9/9/9/4K4 b S 1", "S*6c", 0, false},
      {"9/3s5/k1g1R4/9/9/9/9/9/4K4 b S 1", "S*6c", -990, true},
      // Quiet moves: safe or hanging.
      {"4k4/9/9/9/9/9/9/5R3/4K4 b - 1", "4h4e", 0, true},
      {"4k4/4r4/9/9/9/9/9/3R5/4K4 b - 1", "6h5h", 0, true},
      {"4k4/4r4/9/9/9/9/9/3R5/6K2 b - 1", "6h5h", 0, false},
      {"4k4/9/9/9/9/9/9/9/4K4 b G 1", "G*5b", 0, false},
      {"4k4/9/9/9/9/9/9/9/4K4 b G 1", "G*5e", 0, true},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Position::sfen_error(c.sfen), "") << c.sfen;
    Position pos;
    pos.set(c.sfen);
    const Move m = mv(pos, c.move);
    ASSERT_TRUE(pos.pseudo_legal<true>(m) && pos.legal(m)) << c.sfen << " " << c.move;
    EXPECT_EQ(pos.see_ge(m, Value(c.threshold)), c.expected) << c.sfen << " " << c.move << " " << c.threshold;
    EXPECT_EQ(reference_see_ge(pos, m, c.threshold), c.expected) << "reference: " << c.sfen << " " << c.move;
  }
}

// Every legal move of positions from random games, many thresholds.
TEST_F(See, AgreesWithPlayedOutExchanges) {
  const char* starts[] = {
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",
      TestPositions::MATSURI_SFEN,
      "ln1g5/1r2S1k2/p2pppn2/2ps2p2/1p7/2P6/PPSPPPPLP/2G2K1pr/LN4G1b w BGSLPnp 62",
  };
  const int thresholds[] = {-2400, -1000, -540, -181, -180, -1, 0, 1, 90, 179, 180, 181, 630, 990, 1710, 2385};
  PRNG rng(77);
  long compared = 0;
  for (const char* start : starts) {
    for (int game = 0; game < 12; ++game) {
      Position pos;
      pos.set(start);
      std::vector<StateInfo> states(160);
      for (int ply = 0; ply < 150; ++ply) {
        const auto moves = legal_moves(pos);
        if (moves.empty()) break;
        if (ply % 3 == 0) {
          for (Move m : moves)
            for (int t : thresholds) {
              const bool fast = pos.see_ge(m, Value(t));
              const bool slow = reference_see_ge(pos, m, t);
              ++compared;
              ASSERT_EQ(fast, slow) << pos.sfen() << " " << to_usi_string(m) << " threshold " << t;
            }
        }
        const Move m = moves[rng.rand(moves.size())];
        pos.do_move(m, states[ply]);
      }
    }
  }
  EXPECT_GT(compared, 100000);
}

}  // namespace
