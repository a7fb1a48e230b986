// Gradient accumulation, the AdaGrad update and saving the tables, on the
// process's (zero) tables with the float shadow allocated lazily.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "eval_test_util.h"
#include "evaluate_bona_piece.h"
#include "evaluate_kppt_learn.h"
#include "search_test_util.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace Eval;

// A position without any left-right or colour symmetry, so that no two
// feature pairs share a canonical element by accident of symmetry.
constexpr const char* ASYM = "lnsgk2nl/1r4gs1/p1ppppbpp/1p4p2/9/2P4P1/PP1PPPP1P/1B3S1R1/LNSGKG1NL b - 9";

class LearnUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SearchTest::init_once();
    ASSERT_TRUE(init_mir_inv_tables());
  }
  void SetUp() override {
    EvalTest::clear_tables();
    release_grad();
    set_update_threads(4);
  }
  void TearDown() override {
    release_grad();
    EvalTest::clear_tables();
  }
  Position pos;
};

uint64_t linear(int k, int a, int b) { return (uint64_t(k) * KPPT_FEATURE_NB + a) * KPPT_FEATURE_NB + b; }
Weight& kpp_shadow(uint64_t i) { return (&kpp_w_[0][0][0])[i]; }

TEST(LearnKppIndex, CanonicalElementIsTheSmallestOfItsClass) {
  ASSERT_TRUE(init_mir_inv_tables());
  EXPECT_EQ(Mir(SQ_ZERO), Square(72));
  EXPECT_EQ(Mir(Square(44)), Square(44));
  const int ks[] = {0, 4, 40, 44, 76, 80};
  const int fs[] = {0, 1, 19, 90, 170, 700, 1000, 1547};
  for (int k : ks)
    for (int a : fs)
      for (int b : fs) {
        const Square mk = Mir(Square(k));
        const BonaPiece A = BonaPiece(a), B = BonaPiece(b), mA = mir_piece[a], mB = mir_piece[b];
        const uint64_t c = get_kpp_index(Square(k), A, B);
        // Every member of the class names the same element, the smallest one.
        EXPECT_EQ(c, get_kpp_index(Square(k), B, A));
        EXPECT_EQ(c, get_kpp_index(mk, mA, mB));
        EXPECT_EQ(c, get_kpp_index(mk, mB, mA));
        EXPECT_LE(c, linear(k, a, b));
        EXPECT_LE(c, linear(mk, mB, mA));
        EXPECT_TRUE(c == linear(k, a, b) || c == linear(k, b, a) || c == linear(mk, mA, mB) || c == linear(mk, mB, mA));
        // The canonical element never has its features in descending order.
        EXPECT_LE((c / KPPT_FEATURE_NB) % KPPT_FEATURE_NB, c % KPPT_FEATURE_NB);
      }
}

TEST_F(LearnUpdate, GradientOfOnePositionReachesEveryFeatureOnce) {
  pos.set(ASYM);
  init_grad();
  add_grad(pos, WHITE, 250.0);  // applied as 100

  // Reference: the same sums by the obvious loops.
  const Square bk = pos.king_square(BLACK), wk = pos.king_square(WHITE);
  const EvalFeatureList& l = *pos.eval_list();
  const float gb = -100, gt = -100;  // root WHITE, Black to move
  std::map<uint64_t, std::pair<float, float>> kpp_ref;
  for (int i = 0; i < 38; ++i)
    for (int j = 0; j < i; ++j) {
      auto& b = kpp_ref[get_kpp_index(bk, l.black_view[i], l.black_view[j])];
      b.first += gb;
      b.second += gt;
      auto& w = kpp_ref[get_kpp_index(Inv(wk), l.white_view[i], l.white_view[j])];
      w.first -= gb;
      w.second += gt;
    }
  EXPECT_EQ(kk_w_[bk][wk].g[0], gb);
  EXPECT_EQ(kk_w_[bk][wk].g[1], gt);
  for (int i = 0; i < 38; ++i) EXPECT_EQ(kkp_w_[bk][wk][l.black_view[i]].g[0], gb);
  for (const auto& [idx, g] : kpp_ref) {
    EXPECT_EQ(kpp_shadow(idx).g[0], g.first) << idx;
    EXPECT_EQ(kpp_shadow(idx).g[1], g.second) << idx;
  }

  const Value before = compute_eval(pos);
  update_weights();

  // A positive gradient seen from White lowers White's view of the position.
  EXPECT_GT(compute_eval(pos), before);          // Black to move: Black's view rises
  EXPECT_NEAR(kk_w_[bk][wk].w[0], 3.0f, 1e-4);   // board: -eta * g / |g| with the sign of -g
  EXPECT_NEAR(kk_w_[bk][wk].w[1], 0.75f, 1e-4);  // turn learns at a quarter of the rate
  EXPECT_EQ(kk_w_[bk][wk].g[0], 0.0f);
  EXPECT_NEAR(kk_w_[bk][wk].g2[0], 10000.0f, 1e-2);
  for (const auto& [idx, g] : kpp_ref) {
    const Weight& w = kpp_shadow(idx);
    const int k = int(idx / (uint64_t(KPPT_FEATURE_NB) * KPPT_FEATURE_NB));
    const int a = int(idx / KPPT_FEATURE_NB % KPPT_FEATURE_NB), b = int(idx % KPPT_FEATURE_NB);
    EXPECT_EQ(w.g[0], 0.0f);
    if (a == b) {
      // The diagonal's gradient is folded away, never applied.
      EXPECT_EQ(w.w[0], 0.0f);
      continue;
    }
    EXPECT_NEAR(w.w[0], g.first == 0 ? 0.0f : (g.first > 0 ? -3.0f : 3.0f), 1e-4) << idx;
    EXPECT_NEAR(w.w[1], 0.75f, 1e-4) << idx;
    // Both orders of the table hold the truncated value.
    EXPECT_EQ(kpp[k][a][b][0], int16_t(w.w[0]));
    EXPECT_EQ(kpp[k][b][a][0], int16_t(w.w[0]));
    EXPECT_EQ(kpp[k][a][b][1], int16_t(w.w[1]));
    // The file-mirrored places hold it too: kings on files 6-9 learn.
    const int mk = Mir(Square(k));
    EXPECT_EQ(kpp[mk][mir_piece[a]][mir_piece[b]], kpp[k][a][b]) << idx;
    EXPECT_EQ(kpp[mk][mir_piece[b]][mir_piece[a]], kpp[k][a][b]) << idx;
  }

  // A second step of the same gradient: w moves by 3 / sqrt(2) more.
  add_grad(pos, WHITE, 100.0);
  update_weights();
  EXPECT_NEAR(kk_w_[bk][wk].w[0], 3.0f + 3.0f / std::sqrt(2.0f), 1e-3);
  EXPECT_EQ(kk[bk][wk][0], 5);
  EXPECT_EQ(kk[bk][wk][1], 1);  // 0.75 + 0.53, truncated
}

TEST_F(LearnUpdate, UpdateWithoutGradientClampsTheTables) {
  kk[3][7] = {200000, -200000};
  kkp[3][7][100] = {20000, -20000};
  kkp[4][7][100] = {123, -45};
  kpp[5][10][20] = {77, -88};
  kpp[5][20][10] = {77, -88};
  init_grad();
  update_weights();
  EXPECT_EQ(kk[3][7][0], 131068);
  EXPECT_EQ(kk[3][7][1], -131072);
  EXPECT_EQ(kkp[3][7][100][0], 16383);
  EXPECT_EQ(kkp[3][7][100][1], -16384);
  EXPECT_EQ(kkp[4][7][100][0], 123);
  EXPECT_EQ(kkp[4][7][100][1], -45);
  EXPECT_EQ(kpp[5][10][20][0], 77);
  EXPECT_EQ(kpp[5][20][10][1], -88);
  EXPECT_EQ(kkp_w_[4][7][100].w[0], 123.0f);
}

TEST_F(LearnUpdate, SaveWritesTheThreeTablesIntoTheFolder) {
  const TestTemp::TempDir scratch("learn_save");
  ASSERT_FALSE(scratch.path.empty());
  const std::string& dir = scratch.path;
  kk[1][2] = {11, 12};
  kpp[80][1547][1547] = {-3, 4};

  // The folder is not created: nothing can be written.
  testing::internal::CaptureStdout();
  save_eval(dir + "/", "0");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error : save_eval() failed\n");

  fs::create_directory(dir + "/0");
  testing::internal::CaptureStdout();
  save_eval(dir + "/", "0");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "save_eval() finished. folder = " + dir + "/0\n");
  EXPECT_EQ(fs::file_size(dir + "/0/KK_synthesized.bin"), 52488u);
  EXPECT_EQ(fs::file_size(dir + "/0/KKP_synthesized.bin"), 81251424u);
  EXPECT_EQ(fs::file_size(dir + "/0/KPP_synthesized.bin"), 776402496u);

  // Same layout as the loader reads.
  int32_t kk12[2];
  std::ifstream(dir + "/0/KK_synthesized.bin", std::ios::binary)
      .seekg((1 * 81 + 2) * 8)
      .read(reinterpret_cast<char*>(kk12), 8);
  EXPECT_EQ(kk12[0], 11);
  EXPECT_EQ(kk12[1], 12);
  int16_t last[2];
  std::ifstream f(dir + "/0/KPP_synthesized.bin", std::ios::binary);
  f.seekg(776402496 - 4);
  f.read(reinterpret_cast<char*>(last), 4);
  EXPECT_EQ(last[0], -3);
  EXPECT_EQ(last[1], 4);

  // Joining: no separator doubled, none missing.
  testing::internal::CaptureStdout();
  save_eval(dir, "0");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "save_eval() finished. folder = " + dir + "/0\n");
}

}  // namespace
