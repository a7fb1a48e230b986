// History statistics: the saturating update rule and the cutoff updates.

#include <gtest/gtest.h>

#include <cstdlib>

#include "search_test_util.h"

namespace {

using namespace SearchTest;
using namespace Search;

TEST(SearchStats, UpdateRuleSaturatesAndIgnoresLargeBonuses) {
  // t -= t*|v|/D; t += 32*v, iterated.
  int16_t t = 0;
  stats_update<324>(t, 10);
  EXPECT_EQ(t, 320);
  stats_update<324>(t, -10);
  EXPECT_EQ(t, 320 - 320 * 10 / 324 - 320);  // truncation toward zero
  int16_t h = 0, f = 0;
  for (int i = 0; i < 5000; ++i) {
    stats_update<324>(h, 323);
    stats_update<936>(f, 323);
  }
  EXPECT_NEAR(h, 10368, 400);
  EXPECT_LE(h, 10368);
  EXPECT_NEAR(f, 29952, 1000);
  EXPECT_LE(f, 29952);
  int16_t n = 0;
  for (int i = 0; i < 5000; ++i) stats_update<324>(n, -323);
  EXPECT_GE(n, -10368);
  EXPECT_NEAR(n, -10368, 400);
  int16_t big = 77;
  stats_update<324>(big, 324);
  stats_update<936>(big, -400);
  EXPECT_EQ(big, 77);
  EXPECT_EQ(stat_bonus(18), 358);
}

// The entries are 16-bit: from every value within +-32 * D, every accepted
// bonus gives the value of the int rule and stays within +-32 * D.
template <int D>
void expect_update_stays_in_range() {
  int failures = 0;
  for (int t0 = -32 * D; t0 <= 32 * D; ++t0)
    for (int v = -323; v <= 323; ++v) {
      int16_t e = int16_t(t0);
      stats_update<D>(e, v);
      const int wide = t0 - t0 * std::abs(v) / D + v * 32;
      if (e != wide || std::abs(wide) > 32 * D) ++failures;
    }
  EXPECT_EQ(failures, 0) << "D = " << D;
}

TEST(SearchStats, SixteenBitEntriesHoldEverySaturatedScore) {
  expect_update_stays_in_range<324>();
  expect_update_stays_in_range<936>();
}

class UpdateStatsTest : public SearchFixture {
 protected:
  void SetUp() override {
    pos.set("lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1");
    pos.set_this_thread(context().threads.main());
  }
  Position pos;
  StackFrame sf;
};

TEST_F(UpdateStatsTest, CutoffSetsKillersCounterMoveAndScores) {
  Thread* th = context().threads.main();
  Search::Stack* ss = sf.root() + 2;
  // Previous ply played a real move with a follow-up row.
  const Move prev = make_move(usi_to_sq('3', 'c'), usi_to_sq('3', 'd'), W_PAWN);
  (ss - 1)->current_move = prev;
  (ss - 1)->followup_table = &th->followup[move_to(prev)][moved_piece_after(prev)];

  const Move best = make_move(usi_to_sq('7', 'g'), usi_to_sq('7', 'f'), B_PAWN);
  const Move other = make_move(usi_to_sq('2', 'g'), usi_to_sq('2', 'f'), B_PAWN);
  ss->killers[0] = other;
  Move quiets[] = {other};
  update_stats(pos, ss, best, quiets, 1, stat_bonus(3));

  EXPECT_EQ(ss->killers[0], best);
  EXPECT_EQ(ss->killers[1], other);
  EXPECT_EQ(th->counter_moves[move_to(prev)][W_PAWN], best);
  const int b = stat_bonus(3) * 32;
  EXPECT_EQ(th->history[move_to(best)][B_PAWN], b);
  EXPECT_EQ(th->from_to.get(BLACK, best), b);
  EXPECT_EQ((*(ss - 1)->followup_table)[move_to(best)][B_PAWN], b);
  EXPECT_EQ(th->history[move_to(other)][B_PAWN], -b);
  EXPECT_EQ(th->from_to.get(BLACK, other), -b);
  EXPECT_EQ((*(ss - 1)->followup_table)[move_to(other)][B_PAWN], -b);

  // The same killer again does not push the second one out.
  update_stats(pos, ss, best, nullptr, 0, stat_bonus(1));
  EXPECT_EQ(ss->killers[1], other);

  // Beyond depth 17 the bonus is too large: killers move, scores do not.
  const Move third = make_move(usi_to_sq('1', 'g'), usi_to_sq('1', 'f'), B_PAWN);
  const int before = th->history[move_to(best)][B_PAWN];
  update_stats(pos, ss, third, nullptr, 0, stat_bonus(18));
  EXPECT_EQ(ss->killers[0], third);
  EXPECT_EQ(th->history[move_to(third)][B_PAWN], 0);
  EXPECT_EQ(th->history[move_to(best)][B_PAWN], before);
  EXPECT_EQ(th->counter_moves[move_to(prev)][W_PAWN], third);
}

TEST_F(UpdateStatsTest, FollowupRowsOneTwoAndFourPliesBack) {
  Thread* th = context().threads.main();
  Search::Stack* ss = sf.root() + 5;
  FollowupRow* rows[5] = {};
  for (int i = 1; i <= 4; ++i) {
    rows[i] = &th->followup[Square(i)][B_GOLD];
    (ss - i)->followup_table = rows[i];
  }
  update_cm_stats(ss, B_SILVER, Square(40), 10);
  EXPECT_EQ((*rows[1])[Square(40)][B_SILVER], 320);
  EXPECT_EQ((*rows[2])[Square(40)][B_SILVER], 320);
  EXPECT_EQ((*rows[3])[Square(40)][B_SILVER], 0);
  EXPECT_EQ((*rows[4])[Square(40)][B_SILVER], 320);
  (ss - 2)->followup_table = nullptr;  // a null row is skipped
  update_cm_stats(ss, B_SILVER, Square(40), 10);
  EXPECT_EQ((*rows[2])[Square(40)][B_SILVER], 320);
}

}  // namespace
