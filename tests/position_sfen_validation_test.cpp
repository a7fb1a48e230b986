// Rejection of unusable SFEN text, and robustness of set() and move making
// against random and mutated input.
#include <gtest/gtest.h>

#include <string>

#include "position_test_util.h"
#include "test_positions.h"

using namespace PositionTest;

namespace {

struct SfenValidation : ::testing::Test {
  static void SetUpTestSuite() { init_tables(); }
};

TEST_F(SfenValidation, RejectsUnusableText) {
  struct Case {
    const char* sfen;
    const char* error;  // substring of the reason, nullptr when accepted
  };
  const Case cases[] = {
      {"lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1", nullptr},
      {"lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b -", nullptr},
      {"4k4/9/9/9/9/9/9/9/4K4 b RB2G2S2N2L9Prb2g2s2n2l9p 1", nullptr},
      {"4k4/4R4/9/9/9/9/9/9/4K4 w - 1", nullptr},  // the side to move may be in check
      {"4k4/9/9/9/9/9/9/9/4K4 b 19P 1", "pawns"},
      {"ppppppppp/ppppppppp/9/9/4k4/9/9/P8/4K4 b - 1", "pawns"},
      {"4k4/9/9/9/9/9/9/9/LLL1K4 b Ll 1", "lances"},
      {"4k4/9/9/9/9/9/9/9/4K4 b 3R 1", "rooks"},
      {"4k4/9/9/9/9/9/9/9/4K4 b 2Bb 1", "bishops"},
      {"4k4/9/9/9/9/9/9/9/3GK4 b G2gs2g 1", "golds"},
      // A side may have no king, but not two.
      {"4k4/9/9/9/9/9/9/9/9 b - 1", nullptr},
      {"9/9/9/9/9/9/9/9/9 w - 1", nullptr},
      {"4k4/4R4/9/9/9/9/9/9/9 b - 1", "in check"},
      {"9/9/9/9/9/9/9/9/4K4 b R 1", nullptr},
      {"4k4/9/9/9/9/9/9/9/3KK4 b - 1", "two kings"},
      {"4kk3/9/9/9/9/9/9/9/4K4 b - 1", "two kings"},
      {"4k4/4R4/9/9/9/9/9/9/4K4 b - 1", "in check"},
      {"4k4/9/9/9/9/9/9/9/4K4 w 2L1P 1", nullptr},
      {"4k5/9/9/9/9/9/9/9/4K4 b - 1", "overflows"},
      {"4k4/9/9/9/9/9/9/9P/4K4 b - 1", "overflows"},
      {"4k4/9/9/9/9/9/9/9/4K4/P b - 1", "overflows"},
      {"9/9/9/9/9/9/9/9/4K4/4k4 b - 1", "overflows"},
      // With kings optional, the board field itself must be complete.
      {"", "nine ranks"},
      {"nonsense words", "nine ranks"},
      {"4k4/9/9/9/9/9/9/9 b - 1", "nine ranks"},
      {"4k4/8/9/9/9/9/9/9/4K4 b - 1", "nine ranks"},
      {"4k4/9/9/9/9/9/9/9/4K3 b - 1", "nine ranks"},
  };
  for (const auto& c : cases) {
    const std::string err = Position::sfen_error(c.sfen);
    if (c.error) EXPECT_NE(err.find(c.error), std::string::npos) << c.sfen << " -> '" << err << "'";
    else EXPECT_EQ(err, "") << c.sfen;
  }
}

// set() stays within the piece numbers whatever it is given.
TEST_F(SfenValidation, SetDropsSurplusPieces) {
  Position pos;
  pos.set("ppppppppp/ppppppppp/ppppppppp/9/4k4/9/9/9/4K4 b 5P 1");
  EXPECT_EQ(pos.pieces(PAWN).pop_count() + hand_count(pos.hand_of(BLACK), PAWN), 18);
  pos.set("4k4/9/9/9/9/9/9/9/4K4 b 30P 1");
  EXPECT_EQ(hand_count(pos.hand_of(BLACK), PAWN), 18);
  pos.set("KKKKKKKKK/9/9/9/9/9/9/9/kkkkkkkkk b - 1");
  EXPECT_EQ(pos.pieces(BLACK).pop_count(), 1);
  EXPECT_EQ(pos.pieces(WHITE).pop_count(), 1);
  EXPECT_TRUE(pos.pos_is_ok());
}

// Random mutations of good SFEN text and random move words: nothing crashes,
// every accepted position and every position reached by accepted moves is sound.
TEST_F(SfenValidation, FuzzedTextAndMoves) {
  const std::string seeds[] = {
      SFEN_HIRATE,
      TestPositions::MATSURI_SFEN,
      "8l/1l+R2P3/p2pBG1pp/kps1p4/Nn1P2G2/P1P1P2PP/1PS6/1KSG3+r1/LN2+p3L w Sbgn3p 124",
      "4k4/9/9/9/9/9/9/9/4K4 b RB2G2S2N2L9Prb2g2s2n2l9p 1",
  };
  PRNG rng(20240611);
  int accepted = 0, movesMade = 0;
  for (int iter = 0; iter < 6000; ++iter) {
    std::string s = seeds[rng.rand(std::size(seeds))];
    const int kind = int(rng.rand(4));
    const int edits = 1 + int(rng.rand(4));
    for (int e = 0; e < edits && !s.empty(); ++e) edit_sfen(s, kind, rng);
    if (iter % 10 == 0) {  // plain noise
      s.clear();
      for (int i = int(rng.rand(80)); i > 0; --i) s += SFEN_FUZZ_ALPHABET[rng.rand(SFEN_FUZZ_ALPHABET.size())];
    }

    Position pos;
    pos.set(s);  // tolerated, must not crash
    if (!Position::sfen_error(s).empty()) continue;
    ++accepted;
    pos.set(s);
    ASSERT_TRUE(pos.pos_is_ok()) << s;
    // The position reads back from its own SFEN.
    Position again;
    again.set(pos.sfen());
    ASSERT_EQ(again.key(), pos.key()) << s;

    StateInfo states[24];
    for (int i = 0; i < 24; ++i) {
      Move m;
      auto legal = legal_moves(pos);
      if (rng.rand(2) && !legal.empty()) {
        m = legal[rng.rand(legal.size())];
      } else {
        // A random move word, as a GUI might send it.
        std::string w;
        if (rng.rand(3) == 0) w = std::string(1, "PLNSGBRK"[rng.rand(8)]) + "*";
        else w = std::string{char('1' + rng.rand(9)), char('a' + rng.rand(9))};
        w += std::string{char('1' + rng.rand(9)), char('a' + rng.rand(9))};
        if (rng.rand(3) == 0) w += "+";
        m = pos.move16_to_move(move_from_usi(w));
      }
      if (!is_ok(m) || !pos.pseudo_legal<true>(m) || !pos.legal(m)) continue;
      ASSERT_NE(std::find(legal.begin(), legal.end(), m), legal.end()) << pos.sfen() << " " << to_usi_string(m);
      pos.do_move(m, states[i]);
      ++movesMade;
      ASSERT_TRUE(pos.pos_is_ok()) << s << " " << to_usi_string(m);
    }
  }
  EXPECT_GT(accepted, 300);
  EXPECT_GT(movesMade, 3000);
}

}  // namespace
