// Entering-king declaration under the four rules.
#include <gtest/gtest.h>

#include "position_test_util.h"

using namespace PositionTest;

namespace {

struct Declaration : ::testing::Test {
  static void SetUpTestSuite() { init_tables(); }

  static Move declare(const char* sfen, EnteringKingRule rule) {
    Position pos;
    pos.set(sfen);
    return pos.declaration_win(rule);
  }
};

TEST_F(Declaration, PointRules) {
  struct Case {
    const char* sfen;
    Move csa24, csa27;
  };
  const Case cases[] = {
      // King and ten minor pieces in the field (10) plus 17 in hand: 27 points.
      {"4K4/S8/PPPPPPPPP/9/9/9/9/9/8k b RB4G3S 1", MOVE_NONE, MOVE_NONE},
      {"8K/9/9/9/9/9/ppppppppp/8s/4k4 w rb4g3s 1", MOVE_NONE, MOVE_WIN},
      // One more pawn: 28.
      {"4K4/S8/PPPPPPPPP/9/9/9/9/9/8k b RB4G3SP 1", MOVE_NONE, MOVE_WIN},
      // A rook in the field counts five: 10 + 4 + 17 = 31; a horse outside counts nothing.
      {"4K4/R8/PPPPPPPPP/9/4+B4/9/9/9/8k b RB4G3S 1", MOVE_WIN, MOVE_WIN},
      {"4K4/R8/PPPPPPPPP/9/4+B4/9/9/9/8k b B4G3S2P 1", MOVE_NONE, MOVE_WIN},  // 28
      // In check: never.
      {"4K4/S3g4/PPPPPPPPP/9/9/9/9/9/8k b 2R2B4G3S9P 1", MOVE_NONE, MOVE_NONE},
      // Nine pieces besides the king: never.
      {"4K4/9/PPPPPPPPP/9/9/9/9/9/8k b 2R2B4G4S9P 1", MOVE_NONE, MOVE_NONE},
      // King outside the field.
      {"9/S8/PPPPPPPPP/4K4/9/9/9/9/8k b 2R2B4G3S9P 1", MOVE_NONE, MOVE_NONE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(declare(c.sfen, EKR_24_POINT), c.csa24) << c.sfen;
    EXPECT_EQ(declare(c.sfen, EKR_27_POINT), c.csa27) << c.sfen;
    EXPECT_EQ(declare(c.sfen, EKR_NONE), MOVE_NONE) << c.sfen;
  }
}

TEST_F(Declaration, TryRule) {
  const Square s4a = make_square(FILE_4, RANK_1), s5a = make_square(FILE_5, RANK_1);
  const Square s4i = make_square(FILE_4, RANK_9), s5i = make_square(FILE_5, RANK_9);
  ASSERT_EQ(int(s4a), 27);
  ASSERT_EQ(int(s5a), 36);
  struct Case {
    const char* sfen;
    Move expected;
  };
  const Case cases[] = {
      {"5K3/9/9/9/9/9/9/9/8k b - 1", make_move(s4a, s5a)},
      {"4GK3/9/9/9/9/9/9/9/8k b - 1", MOVE_NONE},            // own piece on the try square
      {"5K3/4g4/9/9/9/9/9/9/8k b - 1", MOVE_NONE},           // defended
      {"4gK3/9/9/9/9/9/9/9/8k b - 1", make_move(s4a, s5a)},  // an undefended piece is taken
      {"5K2r/9/9/9/9/9/9/9/8k b - 1", MOVE_NONE},            // attacked through the king's square
      {"9/9/5K3/9/9/9/9/9/8k b - 1", MOVE_NONE},             // not a king step away
      {"8K/9/9/9/9/9/9/9/5k3 w - 1", make_move(s4i, s5i)},
      {"8K/9/9/9/9/9/9/4P4/5k3 w - 1", make_move(s4i, s5i)},  // the pawn on 5h guards 5g only
      {"8K/9/9/9/9/9/9/4G4/5k3 w - 1", MOVE_NONE},            // the gold on 5h guards 5i
  };
  for (const auto& c : cases) EXPECT_EQ(declare(c.sfen, EKR_TRY_RULE), c.expected) << c.sfen;
  EXPECT_EQ(declare("5K3/9/9/9/9/9/9/9/8k b - 1", EKR_NONE), MOVE_NONE);
  EXPECT_EQ(declare("5K3/9/9/9/9/9/9/9/8k b - 1", EKR_24_POINT), MOVE_NONE);
}

}  // namespace
