// The factor learner: its gradient is the derivative of the expanded
// evaluation, and its state file round-trips, reads the first version and
// refuses what it can't hold.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "eval_test_util.h"
#include "evaluate_kppt.h"
#include "evaluate_kppt_factors.h"
#include "factor_learner.h"
#include "movegen.h"
#include "position.h"
#include "startup.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace Eval;
using Learner::FactorLearner;

class LearnFactors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    USI::init_tables();
    ASSERT_TRUE(init_mir_inv_tables());
  }
};

// Positions from random games, with pieces in hand and kings off their
// starting squares.
std::vector<std::string> random_positions(int n, uint64_t seed) {
  PRNG rng(seed);
  std::vector<std::string> out;
  Position pos;
  std::vector<StateInfo> st(200);
  while (int(out.size()) < n) {
    pos.set(SFEN_HIRATE);
    for (int ply = 0; ply < 120; ++ply) {
      GenMoveList<GEN_LEGAL_ALL> ml(pos);
      if (ml.size() == 0) break;
      const Move m = ml.at(rng.rand(ml.size()));
      pos.do_move(m, st[ply], pos.gives_check(m));
      if (ply >= 30 && ply % 15 == 0) out.push_back(pos.sfen());
    }
  }
  out.resize(size_t(n));
  return out;
}

// The evaluation is linear in the factors: the sum over canonical elements
// of value times gradient (add_grad with 1, seen from Black) gives back the
// board and turn sums of the expanded tables. A term that expansion and
// gradient saw differently would break the equality.
TEST_F(LearnFactors, GradientIsTheDerivativeOfTheExpandedEvaluation) {
  struct Case {
    std::initializer_list<FactorGroup> optional;
    int positions;
  } cases[] = {{{}, 6}, {{FACTOR_RPP, FACTOR_KPP}, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.optional.size());
    const FactorTables t = EvalTest::random_factors(31, c.optional);
    expand_factors(t, 4);
    FactorLearner learner;
    learner.init(&t, 4);
    std::vector<std::vector<uint64_t>> canonical(FACTOR_GROUP_NB);
    for (int g = 0; g < FACTOR_GROUP_NB; ++g) {
      ASSERT_EQ(learner.active[g], t.has(FactorGroup(g))) << g;
      if (!t.has(FactorGroup(g))) continue;
      for (uint64_t i = 0; i < FACTOR_SIZE[g]; ++i)
        if (factor_canonical(FactorGroup(g), i).index == i) canonical[g].push_back(i);
    }
    for (const std::string& sfen : random_positions(c.positions, 77)) {
      SCOPED_TRACE(sfen);
      Position pos;
      pos.set(sfen);
      compute_eval(pos);
      const KpptSum& s = pos.state()->kppt_sum;
      const int64_t board = int64_t(s.bkpp[0]) - s.wkpp[0] + s.kk_kkp[0] - int64_t(pos.state()->material) * EVAL_SCALE;
      const int64_t turn = int64_t(s.bkpp[1]) + s.wkpp[1] + s.kk_kkp[1];

      FactorLearner l = learner;
      l.add_grad(pos, BLACK, 1.0f);
      int64_t dot[2] = {0, 0};
      for (int g = 0; g < FACTOR_GROUP_NB; ++g)
        for (const uint64_t i : canonical[g]) {
          const std::array<float, 2> d = l.gradient(FactorGroup(g), i);
          if (d[0] == 0 && d[1] == 0) continue;
          const std::array<int32_t, 2> v = t.get(FactorGroup(g), i);
          dot[0] += int64_t(d[0]) * v[0];
          dot[1] += int64_t(d[1]) * v[1];
        }
      EXPECT_EQ(dot[0], board);
      // The turn halves are credited to the side to move.
      EXPECT_EQ(dot[1], pos.side_to_move() == BLACK ? turn : -turn);
    }
  }
  EvalTest::clear_tables();
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Values and AdaGrad history survive a save and load, a file of the first
// version (no group headers) still loads, and broken files are refused.
TEST_F(LearnFactors, StateFileRoundTripFirstVersionAndRefusals) {
  const TestTemp::TempDir dir("learn_factors");
  const FactorTables t = EvalTest::random_factors(41);
  FactorLearner a;
  a.init(&t, 4);
  for (auto& s : a.groups)
    for (size_t k = 0; k < s.g2.size(); ++k) s.g2[k] = float(k % 7) + 0.5f;
  const std::string path = dir.path + "/state.bin";
  ASSERT_EQ(a.save_state(path), "");
  FactorLearner b;
  b.init(nullptr, 4);
  ASSERT_EQ(b.load_state(path), "");
  for (int g = 0; g < FACTOR_GROUP_NB; ++g) {
    EXPECT_EQ(a.groups[g].w, b.groups[g].w) << g;
    EXPECT_EQ(a.groups[g].g2, b.groups[g].g2) << g;
  }

  // The first version: the same records without magic version 2, group
  // count and headers.
  const std::string v2 = read_file(path);
  std::string v1 = "KPPTFST1";
  size_t pos = 8 + 4;
  for (int g = 0; g < FACTOR_BASE_NB; ++g) {
    pos += sizeof(FactorGroupHeader);
    const size_t n = 16 * a.groups[g].canonical_count();
    v1 += v2.substr(pos, n);
    pos += n;
  }
  ASSERT_EQ(pos, v2.size());
  write_file(dir.path + "/v1.bin", v1);
  FactorLearner c;
  c.init(nullptr, 4);
  ASSERT_EQ(c.load_state(dir.path + "/v1.bin"), "");
  for (int g = 0; g < FACTOR_GROUP_NB; ++g) EXPECT_EQ(a.groups[g].w, c.groups[g].w) << g;

  // Offsets into the version-2 file: the first group's header.
  const size_t header = 12, count = header + 8;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::string unknown = v2, miscounted = v2, not_finite = v2, twice = v2;
  std::memcpy(&unknown[header], "XX\0\0\0\0\0\0", 8);
  miscounted[count] ^= 1;
  std::memcpy(&not_finite[header + 16], &nan, 4);
  std::memcpy(&twice[header + 16 + 16 * a.groups[0].canonical_count()], "KK\0\0\0\0\0\0", 8);
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"truncated", v2.substr(0, v2.size() - 1), "is too short"},
      {"one byte more", v2 + "x", "is too long"},
      {"magic only", v2.substr(0, 8), "is too short"},
      {"other magic", "KPPTFST9" + v2.substr(8), "is not a factor state file"},
      {"unknown group", unknown, "unknown factor group XX"},
      {"wrong count", miscounted, "factor group KK has"},
      {"group twice", twice, "factor group KK twice"},
      {"not a number", not_finite, "not a finite number"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    write_file(dir.path + "/bad.bin", k.bytes);
    FactorLearner x;
    x.init(nullptr, 1);
    const std::string err = x.load_state(dir.path + "/bad.bin");
    EXPECT_NE(err.find(k.error), std::string::npos) << err;
  }
  FactorLearner x;
  EXPECT_NE(x.load_state(dir.path + "/missing.bin").find("can't open"), std::string::npos);
}

}  // namespace
