// The proof-number mate solver: mates it proves (and the lines it returns),
// positions it proves mate-free, and the rules and limits it honours.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <sstream>
#include <utility>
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

// Real-game mates of 47, 45, 47 and 27 plies (by gpsusi's count), checked
// move by move; the last two ask for a chain of interpositions. The last one
// is proved within 19 plies: gpsusi's line is no shortest mate.
TEST(MateDfpnSolver, LongRealGameMates) {
  const std::pair<const char*, size_t> cases[] = {
      {"1n5+R1/1k3r2+P/l1p1p3l/pp6p/2sN5/PP1P1pg1P/1S1KPP3/L1G1G4/7NL b 2BSN4Pgsp 1", 21},
      {"ln+r3+L2/1p1g1+R3/4p+B3/pk1S3p1/6p2/1n3BP2/P2gPPN2/5K1G1/LN1S5 b GS5Psl4p 1", 21},
      {"3+Rl2nl/p2pgk1p1/4pp2p/G6g1/2R2s2P/PP2P1P1L/9/1K7/1N5N1 b 2BG2S5Psnl2p 1", 21},
      {"+B5k2/4g1g1l/3p1p+Ps1/Pp2p2p1/L8/2PPsP1Pp/1PK1P4/2R3L2/1N5NL b R2N3Pb2g2sp 1", 19}};
  for (const auto& [sfen, min_plies] : cases) {
    SCOPED_TRACE(sfen);
    MateDfpn::Limits limits;
    limits.max_nodes = 50000000;
    const MateDfpn::Result r = solve(sfen, limits, 256);
    ASSERT_EQ(outcome_name(r.outcome), "mate");
    Position pos;
    pos.set(sfen);
    EXPECT_TRUE(MateDfpn::verify_line(pos, r.line)) << line_text(r.line);
    EXPECT_GE(r.line.size(), min_plies) << line_text(r.line);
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

// Checks alone never mate a lone king out in the open: endless checks and
// repetitions, then "no mate", never a mate and never undecided.
TEST(MateDfpnSolver, PerpetualChecksWithoutMate) {
  for (const char* sfen :
       {"4k4/9/9/9/9/9/9/9/K8 b R 1", "9/9/9/9/4k4/9/9/9/K8 b R 1", "4k4/9/9/9/9/9/9/9/K8 b B 1",
        "4k4/9/9/9/9/9/9/9/K8 b 2B 1", "9/9/9/9/4k4/9/9/9/K8 b RL 1", "4K4/9/9/9/9/9/9/9/k8 w r 1"}) {
    SCOPED_TRACE(sfen);
    MateDfpn::Limits limits;
    limits.max_nodes = 2000000;
    const MateDfpn::Result r = solve(sfen, limits);
    EXPECT_EQ(outcome_name(r.outcome), "nomate");
    EXPECT_TRUE(r.line.empty());
  }
}

// The SFEN with one piece of kind letter (upper case) moved from the hand of
// the side to move to the other hand: the same pieces, less for the attacker.
std::string hand_over(const std::string& sfen, char letter) {
  std::istringstream is(sfen);
  std::string board, side, hand, ply;
  is >> board >> side >> hand >> ply;
  const bool black = side == "b";
  const std::string order = "RBGSNLPrbgsnlp";
  int count[14] = {};
  int n = 0;
  for (char ch : hand) {
    if (std::isdigit(static_cast<unsigned char>(ch))) n = n * 10 + (ch - '0');
    else if (ch != '-') {
      count[order.find(ch)] += n ? n : 1;
      n = 0;
    }
  }
  const size_t from = order.find(black ? letter : char(std::tolower(letter)));
  const size_t to = order.find(black ? char(std::tolower(letter)) : letter);
  if (count[from] == 0) return "";
  --count[from];
  ++count[to];
  std::string out;
  for (size_t i = 0; i < order.size(); ++i)
    if (count[i]) out += (count[i] > 1 ? std::to_string(count[i]) : "") + order[i];
  return board + " " + side + " " + (out.empty() ? "-" : out) + " " + ply;
}

// Proofs and disproofs kept in the table serve positions of the same board
// with other hands: a table shared by a position and its variants with less
// in the attacker's hand (solved both ways round) decides each as a fresh
// table does, with sound lines.
TEST(MateDfpnSolver, SharedTableAgreesWithFreshOnesOverHands) {
  MateTest::init_tables();
  const char* bases[] = {
      // L*1c mates only while the defender holds nothing to drop on 1b.
      "8k/6G2/9/9/9/9/9/9/K8 b LP 1",
      "4kl3/5g3/4P4/3N5/9/9/9/9/K8 b 2GS 1",
      "1l5nl/4+B1ks1/+P3bg1p1/4N3p/1rpPPpp2/1p6P/2P1SPN2/1+p1+p5/+l4K1RL b 2GN3Pg2sp 1",
      "9/7p1/2p6/5+RpSL/pnPp2g2/1p1P1p2P/PG1Sp1+bPN/2KL2k2/L3P3L w G2SNPrbgn3p 1",
      "l6n+L/1+P7/5S1+N1/p1p1gp1p1/6k2/PPPp+b1+p2/K1N5s/L5N2/2G+p5 w RBL3Pr2g2s4p 1",
      "1n5nl/l1r2psk1/1s4b2/Pp2SGpPp/2Pp5/L1GB2Pp1/1P2P3P/4SR2L/1K7 b 2GN4Pnp 1",
  };
  int decided = 0;
  for (const char* base : bases) {
    // The position, then one and two pieces fewer for the attacker.
    std::vector<std::string> variants{base};
    for (char k : std::string("RBGSNLP")) {
      const std::string one = hand_over(base, k);
      if (one.empty()) continue;
      variants.push_back(one);
      for (char k2 : std::string("GSNP"))
        if (const std::string two = hand_over(one, k2); !two.empty()) variants.push_back(two);
    }
    MateDfpn::Limits limits;
    limits.max_nodes = 300000;
    std::vector<Outcome> fresh;
    for (const std::string& v : variants) fresh.push_back(solve(v, limits).outcome);
    for (bool reversed : {false, true}) {
      MateDfpn::Table table;
      table.resize(64);
      for (size_t j = 0; j < variants.size(); ++j) {
        const size_t i = reversed ? variants.size() - 1 - j : j;
        SCOPED_TRACE(variants[i]);
        Position pos;
        pos.set(variants[i]);
        const MateDfpn::Result r = MateDfpn::solve(pos, table, limits);
        if (r.outcome == Outcome::Mate) {
          EXPECT_TRUE(MateDfpn::verify_line(pos, r.line)) << line_text(r.line);
        }
        // Undecided within the budget may be; a proof that fails its line is a fault.
        if (r.outcome == Outcome::Unknown) {
          EXPECT_GE(r.nodes, limits.max_nodes) << "a proof without a line";
        }
        if (r.outcome == Outcome::Unknown || fresh[i] == Outcome::Unknown) continue;
        EXPECT_EQ(outcome_name(r.outcome), outcome_name(fresh[i]));
        ++decided;
      }
      // No proof in the table may cover a hand that a fresh table finds no mate with.
      for (size_t i = 0; i < variants.size(); ++i) {
        if (fresh[i] != Outcome::NoMate) continue;
        Position pos;
        pos.set(variants[i]);
        EXPECT_EQ(table.probe_all(pos.board_key(), pos.hand_of(pos.side_to_move())).proof, nullptr) << variants[i];
      }
    }
  }
  EXPECT_GE(decided, 40);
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

namespace {

std::vector<Move> parse_line(const std::string& sfen, const std::string& text) {
  Position pos;
  pos.set(sfen);
  std::vector<StateInfo> st(128);
  std::istringstream is(text);
  std::vector<Move> line;
  for (std::string w; is >> w && line.size() < st.size();) {
    const Move m = move_from_usi(pos, w);
    if (m == MOVE_NONE) return {};
    pos.do_move(m, st[line.size()]);
    line.push_back(m);
  }
  return line;
}

// Sound lines that are not the mate a tsume line shows: the defender gives up
// early, or the attacker takes the long way. The refinement finds the
// defender's longest resistance against the attacker's shortest mate; the
// lengths are fairy-stockfish's mate distances of the positions.
TEST(MateDfpnSolver, LineOfLongestResistance) {
  struct Case {
    const char* name;
    const char* sfen;
    const char* line;
    size_t plies;
    const char* first_reply;
  };
  const Case cases[] = {
      // After S*3b the king takes and is mated in nine more plies; the rook takes and lasts eleven.
      {"the defender takes with the rook", "4B1knl/p2+Rr2p1/3ppp2p/G6g1/5s2P/PP2P1P1L/9/1K7/1N5N1 b SL5Pb2g2snl2p 1",
       "S*3b 3a3b 6b5b L*4b 5a4b+ 3b2c 4b2d 2c2d 5b2b P*2c G*3e", 13, "5b3b"},
      // The first proof's line: seventeen plies where nine mate.
      {"the attacker's shortest mate", "6snl/5kg2/4sp1pp/P1r3p2/L8/1P2P1P1P/KS+p2P1P1/4GS3/6R1L w 2BG3Pg3nl3p 1",
       "7g8g 9g9f 8g8f 9f8f L*8d B*8e S*9g 8f9g 7d7g+ B*8g P*9f 8e9f 8d8g+ 9f8g P*9f 9g9f G*8f", 9, nullptr},
  };
  MateTest::init_tables();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Move> given = parse_line(c.sfen, c.line);
    Position pos;
    pos.set(c.sfen);
    ASSERT_TRUE(MateDfpn::verify_line(pos, given));
    MateDfpn::Table table;
    table.resize(16);
    MateDfpn::Limits limits;
    limits.max_nodes = 20000000;
    const std::vector<Move> refined = MateDfpn::refine_line(pos, table, limits, given);
    EXPECT_EQ(pos.sfen(), Position(pos).sfen());
    EXPECT_TRUE(MateDfpn::verify_line(pos, refined)) << line_text(refined);
    EXPECT_EQ(refined.size(), c.plies) << line_text(refined);
    if (c.first_reply && refined.size() > 1) {
      EXPECT_EQ(to_usi_string(refined[1]), c.first_reply);
    }
    // The solver's own line is the refined one.
    const MateDfpn::Result r = solve(c.sfen);
    ASSERT_EQ(outcome_name(r.outcome), "mate");
    EXPECT_EQ(r.line.size(), c.plies) << line_text(r.line);
    // Without the refinement the line is only sound.
    MateDfpn::Limits plain;
    plain.longest_line = false;
    const MateDfpn::Result p = solve(c.sfen, plain);
    EXPECT_TRUE(MateDfpn::verify_line(pos, p.line)) << line_text(p.line);
  }
  // An unsound line comes back as it is.
  Position pos;
  pos.set(cases[0].sfen);
  MateDfpn::Table table;
  const std::vector<Move> cut = parse_line(cases[0].sfen, "S*3b 3a3b");
  EXPECT_EQ(MateDfpn::refine_line(pos, table, {}, cut), cut);
}

}  // namespace

namespace {

// A proof in the table that is too long for the plies left is no disproof of
// a shorter mate. Nine plies mate here (fairy-stockfish's distance too); the
// table first holds the proof of a longer line.
TEST(MateDfpnSolver, PlyLimitWithLongerProofsInTheTable) {
  MateTest::init_tables();
  const char* sfen = "6snl/5kg2/4sp1pp/P1r3p2/L8/1P2P1P1P/KS+p2P1P1/4GS3/6R1L w 2BG3Pg3nl3p 1";
  Position pos;
  pos.set(sfen);
  MateDfpn::Table table;
  table.resize(16);
  MateDfpn::Limits limits;
  limits.longest_line = false;
  const MateDfpn::Result first = MateDfpn::solve(pos, table, limits);
  ASSERT_EQ(outcome_name(first.outcome), "mate");
  for (const auto& [max_ply, outcome] : {std::pair{9, Outcome::Mate}, std::pair{7, Outcome::NoMateWithinLimit}}) {
    SCOPED_TRACE(max_ply);
    limits.max_ply = max_ply;
    const MateDfpn::Result r = MateDfpn::solve(pos, table, limits);
    EXPECT_EQ(outcome_name(r.outcome), outcome_name(outcome));
    if (r.outcome == Outcome::Mate) {
      EXPECT_TRUE(MateDfpn::verify_line(pos, r.line)) << line_text(r.line);
      EXPECT_LE(r.line.size(), 9u) << line_text(r.line);
    }
  }
}

}  // namespace
