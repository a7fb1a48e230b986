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
    if (c.plies > 0) {
      EXPECT_EQ(int(r.line.size()), c.plies) << line_text(r.line);
    }
  } else {
    EXPECT_TRUE(r.line.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Positions, SolveCases, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<SolveCase>& info) {
                           return MateTest::case_name(info.param.name);
                         });

}  // namespace

namespace {

// Real-game mates of 47 and 45 plies (by gpsusi's count), checked move by move.
TEST(MateDfpnSolver, LongRealGameMates) {
  for (const char* sfen : {"1n5+R1/1k3r2+P/l1p1p3l/pp6p/2sN5/PP1P1pg1P/1S1KPP3/L1G1G4/7NL b 2BSN4Pgsp 1",
                           "ln+r3+L2/1p1g1+R3/4p+B3/pk1S3p1/6p2/1n3BP2/P2gPPN2/5K1G1/LN1S5 b GS5Psl4p 1"}) {
    SCOPED_TRACE(sfen);
    MateDfpn::Limits limits;
    limits.max_nodes = 50000000;
    const MateDfpn::Result r = solve(sfen, limits, 256);
    ASSERT_EQ(outcome_name(r.outcome), "mate");
    Position pos;
    pos.set(sfen);
    EXPECT_TRUE(MateDfpn::verify_line(pos, r.line)) << line_text(r.line);
    EXPECT_GE(r.line.size(), 21u) << line_text(r.line);
  }
}

// The ply limit: a mate in three is found with three plies, not with one;
// then the answer is no mate within the limit, never a plain "no mate".
TEST(MateDfpnSolver, PlyLimit) {
  const char* sfen = "4kl3/5g3/4P4/3N5/9/9/9/9/K8 b G 1";
  for (int max_ply : {1, 2, 3, 5}) {
    SCOPED_TRACE(max_ply);
    MateDfpn::Limits limits;
    limits.max_ply = max_ply;
    const MateDfpn::Result r = solve(sfen, limits);
    if (max_ply >= 3) {
      EXPECT_EQ(outcome_name(r.outcome), "mate");
      EXPECT_EQ(r.line.size(), 3u);
    } else {
      EXPECT_EQ(outcome_name(r.outcome), "nomate-within-limit");
    }
  }
}

// A raised stop flag or an exhausted node budget ends the search undecided.
TEST(MateDfpnSolver, StopAndNodeBudget) {
  const char* hard = "1n5+R1/1k3r2+P/l1p1p3l/pp6p/2sN5/PP1P1pg1P/1S1KPP3/L1G1G4/7NL b 2BSN4Pgsp 1";
  std::atomic<bool> stop{true};
  MateDfpn::Limits stopped;
  stopped.stop = &stop;
  EXPECT_EQ(outcome_name(solve(hard, stopped).outcome), "unknown");
  MateDfpn::Limits budget;
  budget.max_nodes = 5000;
  const MateDfpn::Result r = solve(hard, budget);
  EXPECT_EQ(outcome_name(r.outcome), "unknown");
  EXPECT_LE(r.nodes, 5000u + 1024u);
}

// Lines that are no sound mate are refused by the checker.
TEST(MateDfpnSolver, VerifyLineRefusesUnsoundLines) {
  MateTest::init_tables();
  Position pos;
  pos.set("4kl3/5g3/4P4/3N5/9/9/9/9/K8 b G 1");
  auto line = [&pos](std::initializer_list<const char*> moves) {
    std::vector<Move> v;
    Position p = pos;
    std::vector<StateInfo> st(moves.size());
    size_t i = 0;
    for (const char* m : moves) {
      v.push_back(move_from_usi(p, m));
      if (v.back() != MOVE_NONE) p.do_move(v.back(), st[i++]);
    }
    return v;
  };
  EXPECT_TRUE(MateDfpn::verify_line(pos, line({"G*5b", "4b5b", "6d5b+"})));
  EXPECT_FALSE(MateDfpn::verify_line(pos, line({"G*5b", "4b5b"})));  // ends with the defender
  EXPECT_FALSE(MateDfpn::verify_line(pos, line({"G*4b"})));          // no mate at the end
  EXPECT_FALSE(MateDfpn::verify_line(pos, line({"9i9h"})));          // no check
  EXPECT_FALSE(MateDfpn::verify_line(pos, {}));
}

}  // namespace
