// The proof-number mate solver: mates it proves (and the lines it returns),
// positions it proves mate-free, and the rules and limits it honours.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "mate_dfpn.h"
#include "mate_test_util.h"
#include "movegen.h"
#include "position.h"

namespace {

using MateDfpn::Outcome;

struct SolveCase {
  const char* name;
  const char* sfen;
  Outcome outcome;
  int plies;  // length of the returned line (mates only)
};

std::string outcome_name(Outcome o) {
  switch (o) {
    case Outcome::Mate: return "mate";
    case Outcome::NoMate: return "nomate";
    case Outcome::NoMateWithinLimit: return "nomate-within-limit";
    case Outcome::Unknown: return "unknown";
  }
  return "?";
}

MateDfpn::Result solve(const std::string& sfen, MateDfpn::Limits limits = {}, size_t mb = 16) {
  MateTest::init_tables();
  Position pos;
  pos.set(sfen);
  MateDfpn::Table table;
  table.resize(mb);
  if (limits.max_nodes == 0) limits.max_nodes = 20000000;
  const std::string before = pos.sfen();
  MateDfpn::Result r = MateDfpn::solve(pos, table, limits);
  EXPECT_EQ(pos.sfen(), before) << "the position is restored";
  return r;
}

std::string line_text(const std::vector<Move>& line) {
  std::string s;
  for (Move m : line) s += to_usi_string(m) + " ";
  return s;
}

const SolveCase CASES[] = {
    {"one-ply mate", "3lkl3/9/4P4/9/9/9/9/9/4K4 b RG 1", Outcome::Mate, 1},
    {"mate in three, the gold must take", "4kl3/5g3/4P4/3N5/9/9/9/9/K8 b G 1", Outcome::Mate, 3},
    {"no check at all", "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1", Outcome::NoMate, 0},
    {"a lone gold checks but cannot mate", "4k4/9/9/9/9/9/9/9/4K4 b G 1", Outcome::NoMate, 0},
    // P*1b would mate, but a pawn dropped to mate is illegal; nothing else mates.
    {"only a pawn drop would mate", "7nk/9/8G/9/9/9/9/9/K8 b P 1", Outcome::NoMate, 0},
    // Rook checks go on and on, repeating positions, but never mate.
    {"perpetual rook checks", "8k/7p1/9/9/9/9/9/9/K8 b R 1", Outcome::NoMate, 0},
    {"perpetual rook checks against a gold", "7gk/9/9/9/9/9/9/9/K8 b R 1", Outcome::NoMate, 0},
    // White to move: the solver works for either colour.
    {"white mates in one", "4k4/9/9/9/9/9/4p4/9/4K4 w g 1", Outcome::Mate, 1},
    // Black is in check by the lance and answers by capturing it with check: 1h1a+ is the only way on.
    {"attacker in check evades with a check", "8k/9/7+P1/9/9/9/9/8K/8l b R 1", Outcome::Mate, 0},
};

class SolveCases : public ::testing::TestWithParam<SolveCase> {};

TEST_P(SolveCases, OutcomeAndSoundLine) {
  const SolveCase& c = GetParam();
  ASSERT_EQ(Position::sfen_error(c.sfen), "") << c.name;
  const MateDfpn::Result r = solve(c.sfen);
  EXPECT_EQ(outcome_name(r.outcome), outcome_name(c.outcome)) << c.name;
  if (r.outcome == Outcome::Mate) {
    Position pos;
    pos.set(c.sfen);
    EXPECT_TRUE(MateDfpn::verify_line(pos, r.line)) << line_text(r.line);
    if (c.plies > 0) EXPECT_EQ(int(r.line.size()), c.plies) << line_text(r.line);
  } else {
    EXPECT_TRUE(r.line.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Positions, SolveCases, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<SolveCase>& info) {
                           return MateTest::case_name(info.param.name);
                         });

}  // namespace
