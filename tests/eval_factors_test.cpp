// The factorised form of the tables: canonical classes, the compact file and
// its refusals, and the shipped default against its stored checksum.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bitboard.h"
#include "eval_test_util.h"
#include "evaluate_kppt.h"
#include "evaluate_kppt_factors.h"
#include "position.h"
#include "usi_process.h"

namespace {

namespace fs = std::filesystem;
using namespace Eval;

class EvalFactors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Bitboards::init();
    Position::init();
    ASSERT_TRUE(init_mir_inv_tables());
  }
};

// Every element's canonical element is canonical itself, and the members
// named by the symmetries land in the same class with the right sign.
TEST_F(EvalFactors, ClassesAreClosedUnderTheirSymmetries) {
  PRNG rng(7);
  for (int g = 0; g < FACTOR_GROUP_NB; ++g)
    for (int n = 0; n < 20000; ++n) {
      const FactorGroup fg = FactorGroup(g);
      const uint64_t i = rng.rand(FACTOR_SIZE[g]);
      const FactorRef r = factor_canonical(fg, i);
      if (r.index == NO_FACTOR) {
        // Only the diagonals of the pair groups.
        if (fg == FACTOR_RPP) {
          ASSERT_EQ(i / REL_FE_END, i % REL_FE_END);
        } else {
          ASSERT_TRUE(fg == FACTOR_PP || fg == FACTOR_KPP) << g;
          ASSERT_EQ(i / KPPT_FEATURE_NB % KPPT_FEATURE_NB, i % KPPT_FEATURE_NB);
        }
        continue;
      }
      const FactorRef c = factor_canonical(fg, r.index);
      ASSERT_EQ(c.index, r.index) << g << " " << i;
      ASSERT_EQ(c.board_sign, r.board_sign == 0 ? 0 : 1) << g << " " << i;
    }
  // Colour inversion negates the board half; the mirror keeps it.
  const BonaPiece f = BonaPiece(BP_GOLD_OWN + 10);
  const FactorRef a = factor_canonical(FACTOR_KKP, kkp_index(3, 70, f));
  const FactorRef b = factor_canonical(FACTOR_KKP, kkp_index(Inv(Square(70)), Inv(Square(3)), inv_piece[f]));
  const FactorRef m = factor_canonical(FACTOR_KKP, kkp_index(Mir(Square(3)), Mir(Square(70)), mir_piece[f]));
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.board_sign, -b.board_sign);
  EXPECT_EQ(a.index, m.index);
  EXPECT_EQ(a.board_sign, m.board_sign);
  // A piece relative to the king: the same offset from another king square
  // is the same relative feature, the mirrored one negates the file offset.
  const BonaPiece gold = BonaPiece(BP_GOLD_OWN + 4 * 9 + 6);  // square 4g, left of 5h
  EXPECT_EQ(relative_feature(5 * 9 + 7, gold), relative_feature(6 * 9 + 7, BonaPiece(gold + 9)));
  EXPECT_EQ(relative_feature(Mir(Square(5 * 9 + 7)), mir_piece[gold]),
            mirror_relative(relative_feature(5 * 9 + 7, gold)));
  EXPECT_NE(relative_feature(5 * 9 + 7, gold), relative_feature(4 * 9 + 7, gold));
  EXPECT_EQ(relative_feature(40, BP_HAND_ROOK_OWN), int(BP_HAND_ROOK_OWN));
  for (int r = 0; r < REL_FE_END; ++r) ASSERT_EQ(mirror_relative(mirror_relative(r)), r);
  // Point-symmetric kings: KK's board half is its own negation.
  EXPECT_EQ(factor_canonical(FACTOR_KK, kk_index(10, Inv(Square(10)))).board_sign, 0);
}

// Expanded tables: kpp symmetric with a zero diagonal, the same for every
// king unless a king-dependent pair group is present, kkp colour- and
// mirror-symmetric.
TEST_F(EvalFactors, ExpansionHasTheSymmetriesOfTheDifferentialUpdate) {
  struct Case {
    std::initializer_list<FactorGroup> optional;
    bool same_for_every_king;
  } cases[] = {{{}, true}, {{FACTOR_RPP}, false}, {{FACTOR_KPP}, false}, {{FACTOR_RPP, FACTOR_KPP}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.optional.size());
    const FactorTables t = EvalTest::random_factors(5, c.optional);
    expand_factors(t, 4);
    PRNG rng(9);
    int differ = 0;
    for (int n = 0; n < 100000; ++n) {
      const int k = int(rng.rand(SQ_NB)), k2 = int(rng.rand(SQ_NB));
      const int a = int(rng.rand(KPPT_FEATURE_NB)), b = int(rng.rand(KPPT_FEATURE_NB));
      ASSERT_EQ(kpp[k][a][b], kpp[k][b][a]);
      if (c.same_for_every_king) {
        ASSERT_EQ(kpp[k][a][b], kpp[k2][a][b]);
      }
      differ += k != k2 && a != b && kpp[k][a][b] != kpp[k2][a][b];
      ASSERT_EQ(kpp[k][a][b], kpp[Mir(Square(k))][mir_piece[a]][mir_piece[b]]);
      ASSERT_EQ(kpp[k][a][a], (ValueKpp{0, 0}));
      const ValueKkp v = kkp[k][k2][a];
      const ValueKkp w = kkp[Inv(Square(k2))][Inv(Square(k))][inv_piece[a]];
      ASSERT_EQ(v[0], -w[0]);
      ASSERT_EQ(v[1], w[1]);
      ASSERT_EQ(v, kkp[Mir(Square(k))][Mir(Square(k2))][mir_piece[a]]);
    }
    if (!c.same_for_every_king) {
      EXPECT_GT(differ, 90000);
    }
  }
  EvalTest::clear_tables();
}

TEST_F(EvalFactors, FileRoundTripAndRefusals) {
  const UsiTest::ScratchDir scratch;
  const std::string dir = scratch.path;
  const std::string path = dir + "/f.bin";
  const FactorTables t = EvalTest::random_factors(3, {FACTOR_RPP});
  ASSERT_EQ(write_factor_file(path, t), "");
  FactorTables back;
  ASSERT_EQ(read_factor_file(path, back), "");
  EXPECT_TRUE(back.groups == t.groups);

  std::string good;
  {
    std::ifstream in(path, std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The first version: the same elements without group count and headers.
  std::string v1 = "KPPTFAC1";
  size_t at = 8 + 4;
  for (int g = 0; g < FACTOR_BASE_NB; ++g) {
    at += sizeof(FactorGroupHeader);
    const size_t n = 2 * (FACTOR_INFO[g].wide ? 4 : 2) * factor_canonical_count(FactorGroup(g));
    v1 += good.substr(at, n);
    at += n;
  }
  // The relative pair group follows the base groups.
  ASSERT_EQ(good.substr(at, 4), std::string("RPP\0", 4));
  std::ofstream(dir + "/v1.bin", std::ios::binary) << v1;
  FactorTables old;
  ASSERT_EQ(read_factor_file(dir + "/v1.bin", old), "");
  EXPECT_FALSE(old.has(FACTOR_RPP));
  FactorTables base = t;
  std::get<FACTOR_RPP>(base.groups).clear();
  EXPECT_TRUE(old.groups == base.groups);

  // Offsets into the file: the first group's header and its count.
  const size_t header = 12, count = header + 8;
  std::string unknown = good, miscounted = good, twice = good;
  std::memcpy(&unknown[header], "XX\0\0\0\0\0\0", 8);
  miscounted[count] ^= 1;
  std::memcpy(&twice[header + 16 + 8 * factor_canonical_count(FACTOR_KK)], "KK\0\0\0\0\0\0", 8);
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;  // part of the message
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 1), "is too short"},
      {"one byte more", good + "x", "is too long"},
      {"magic only", good.substr(0, 8), "is too short"},
      {"empty", "", "is not a factor file"},
      {"first version truncated", v1.substr(0, v1.size() - 1), "is too short"},
      {"first version longer", v1 + "x", "is too long"},
      {"unknown group", unknown, "unknown factor group XX"},
      {"wrong count", miscounted, "factor group KK has"},
      {"group twice", twice, "factor group KK twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bad = dir + "/bad.bin";
    std::ofstream(bad, std::ios::binary) << c.bytes;
    FactorTables x;
    EXPECT_NE(read_factor_file(bad, x).find(c.error), std::string::npos) << read_factor_file(bad, x);
  }
  FactorTables x;
  EXPECT_NE(read_factor_file(dir + "/missing.bin", x).find("can't open"), std::string::npos);
  EXPECT_NE(write_factor_file(dir + "/no/such/dir/f.bin", t).find("can't open"), std::string::npos);
}

// The build expands the compact default into build/eval; its checksum is
// the one stored beside the compact form.
TEST(DefaultEval, BuiltTablesHaveTheStoredChecksum) {
  const std::string sum_file = std::string(SOURCE_DIR) + "/data/default_eval/checksum.txt";
  const std::string engine = ENGINE_BINARY;
  const std::string eval_dir = engine.substr(0, engine.rfind('/')) + "/eval";
  if (!fs::exists(sum_file)) GTEST_SKIP() << "no compact default in this tree";
  if (!fs::exists(eval_dir + "/.expanded_from_factors")) GTEST_SKIP() << "built with the zero tables";
  uint64_t want = 0;
  std::ifstream(sum_file) >> want;
  const UsiTest::ScratchDir dir;
  const auto r =
      UsiTest::run_engine("setoption name EvalDir value " + eval_dir + "\nisready\nevalsum\nquit\n", "", dir.path);
  EXPECT_TRUE(UsiTest::has_line(r, "eval checksum = " + std::to_string(want))) << r.out;
}

}  // namespace
