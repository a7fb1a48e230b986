// The short mate search by checks: what it finds, what it leaves alone by design.
#include <gtest/gtest.h>

#include <string>

#include "bitboard.h"
#include "mate1ply_sweep.h"
#include "mate_n_ply.h"
#include "mate_test_util.h"
#include "position.h"

namespace {

using MateTest::init_tables;

struct MateNCase {
  const char* name;
  const char* sfen;
  int ply;
  const char* expected;
  bool forced;  // exhaustive search over checks finds a mate within ply (odd, at least 1)
};

const MateNCase CASES[] = {
    {"one-ply mate at ply 0", "3lkl3/9/4P4/9/9/9/9/9/4K4 b RG 1", 0, "R*5b", true},
    {"one-ply mate at ply 1", "3lkl3/9/4P4/9/9/9/9/9/4K4 b RG 1", 1, "R*5b", true},
    {"one-ply mate at ply 5", "3lkl3/9/4P4/9/9/9/9/9/4K4 b RG 1", 5, "R*5b", true},
    {"mate in three, ply 1 stops after the one-ply test", "4kl3/5g3/4P4/3N5/9/9/9/9/K8 b G 1", 1, "none", false},
    {"gold dropped, the defending gold must take", "4kl3/5g3/4P4/3N5/9/9/9/9/K8 b G 1", 3, "G*5b", true},
    {"ply 2 searches like ply 3 (one-ply tests after the reply)", "4kl3/5g3/4P4/3N5/9/9/9/9/K8 b G 1", 2, "G*5b", true},
    {"taking the gold checks our king", "4kl3/5g3/4P4/3N5/9/9/9/5K3/9 b G 1", 3, "none", false},
    {"first check from a distance is not followed", "4k4/5R1l1/4p4/9/6L1+B/2P6/K1p6/9/9 b 2NPp 1", 3, "none", true},
};

class WeakMateCases : public ::testing::TestWithParam<MateNCase> {};

TEST_P(WeakMateCases, FindsWhatTheNarrowSearchCovers) {
  init_tables();
  const MateNCase& c = GetParam();
  ASSERT_EQ(Position::sfen_error(c.sfen), "") << c.name;
  Position pos;
  pos.set(c.sfen);
  const std::string before = pos.sfen();
  const Move m = weak_mate_n_ply(pos, c.ply);
  EXPECT_EQ(to_usi_string(m), c.expected) << c.name;
  EXPECT_EQ(pos.sfen(), before) << "the position is restored";
  // An even ply count searches one ply further: the replies are answered by one-ply tests.
  const int depth = std::max(c.ply, 1) | 1;
  EXPECT_EQ(MateSweep::forced_mate_within(pos, depth), c.forced) << c.name;
  if (m != MOVE_NONE) {
    EXPECT_TRUE(MateSweep::move_forces_mate(pos, m, depth)) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Sequences, WeakMateCases, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<MateNCase>& info) {
                           return MateTest::case_name(info.param.name);
                         });

}  // namespace
