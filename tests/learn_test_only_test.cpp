// "learn target qsearch test_only": the learner's own test cross-entropy of
// one set of tables on every record of the files, learning nothing; the same
// figure from a factor file and from its expanded tables.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

#include "eval_test_util.h"
#include "evaluate_kppt_factors.h"
#include "learner.h"
#include "learner_qsearch.h"
#include "search_test_util.h"
#include "usi.h"
#include "usi_option.h"
#include "usi_process.h"

namespace {

namespace fs = std::filesystem;
using namespace Learner;

struct Measure {
  double ce = -1;
  long records = -1;
};

// The test figures a run printed, in order.
std::vector<Measure> measures(const std::string& out) {
  std::vector<Measure> v;
  const std::regex re("test_cross_entropy = ([0-9.eE+-]+) , test_rmse = [0-9.eE+-]+ , test records = ([0-9]+)");
  for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it)
    v.push_back({std::stod((*it)[1]), std::stol((*it)[2])});
  return v;
}

TEST(LearnTestOnly, MeasuresLikeTheLearnerAndLearnsNothing) {
  const std::string binary = ENGINE_BINARY;
  const std::string zero = binary.substr(0, binary.rfind('/')) + "/eval_zero";
  USI::Engine engine{1, 16};  // options of its own
  if (!fs::exists(zero + "/KPP_synthesized.bin")) GTEST_SKIP() << "no zero evaluation directory";
  SearchTest::init_once();
  ASSERT_TRUE(Eval::init_mir_inv_tables());  // the factor classes
  const UsiTest::ScratchDir dir;
  fs::create_directories(dir.path + "/evalsave/0");
  ASSERT_EQ(Eval::write_factor_file(dir.path + "/f.bin", EvalTest::random_factors(11)), "");
  const std::string head = "setoption name Threads value 1\nsetoption name BookFile value no_book\n";

  // Records, the factors expanded, and the factors measured directly.
  const auto a = UsiTest::run_engine(head + "setoption name EvalDir value " + zero +
                                         "\ngensfen depth 1 loop 400 random_ply 40 file d.bin"
                                         "\nevalexpand f.bin x"
                                         "\nlearn target qsearch lambda 0.5 factors f.bin test_only d.bin\nquit\n",
                                     "", dir.path);
  ASSERT_EQ(a.rc, 0) << a.out;
  const long n = long(fs::file_size(dir.path + "/d.bin") / sizeof(PackedSfenValue));
  ASSERT_GE(n, 400);
  EXPECT_TRUE(UsiTest::has_line(a, "test_only: " + std::to_string(n) + " records")) << a.out;
  const std::vector<Measure> from_factors = measures(a.out);
  ASSERT_EQ(from_factors.size(), 1u) << a.out;
  // Records whose score is near a mate are left out, as in learning.
  EXPECT_GT(from_factors[0].records, n / 2);
  EXPECT_LE(from_factors[0].records, n);

  // The loaded tables (no factors): the expansion gives the same figure;
  // lambda is the learner's and changes it; a file twice counts twice.
  const auto b = UsiTest::run_engine(head +
                                         "setoption name EvalDir value x"
                                         "\nlearn target qsearch lambda 0.5 test_only d.bin"
                                         "\nlearn target qsearch lambda 1 test_only d.bin"
                                         "\nlearn target qsearch loop 3 test_only d.bin d.bin"
                                         "\nlearn target qsearch test_only d.bin missing.bin\nquit\n",
                                     "", dir.path);
  ASSERT_EQ(b.rc, 0) << b.out;
  const std::vector<Measure> loaded = measures(b.out);
  ASSERT_EQ(loaded.size(), 3u) << b.out;
  EXPECT_DOUBLE_EQ(loaded[0].ce, from_factors[0].ce);
  EXPECT_EQ(loaded[0].records, from_factors[0].records);
  EXPECT_GT(std::abs(loaded[1].ce - loaded[0].ce), 1e-4);
  EXPECT_EQ(loaded[2].records, 2 * loaded[0].records);
  EXPECT_NEAR(loaded[2].ce, loaded[0].ce, 1e-5);
  EXPECT_TRUE(UsiTest::has_line(b, "Error! learn: can't open missing.bin")) << b.out;
  for (const auto* r : {&a, &b}) {
    EXPECT_EQ(r->out.find("save_eval() finished."), std::string::npos) << r->out;
    EXPECT_EQ(UsiTest::count_lines(*r, "test_only finished: nothing learnt, nothing saved."),
              int(measures(r->out).size()))
        << r->out;
  }
  EXPECT_TRUE(fs::is_empty(dir.path + "/evalsave/0"));

  // The learner's own report before its first update, with every record of
  // the file in its test set, is the same measure.
  engine.options["Threads"] = std::string("1");
  engine.options["EvalDir"] = zero;
  SfenReader sr(1);
  sr.sfen_for_mse_size = size_t(n);
  sr.filenames = {dir.path + "/d.bin"};
  LearnerThink learner(sr);
  learner.settings = job_settings(engine);
  learner.settings.eval_save_dir = dir.path + "/evalsave";
  QsearchTarget quick;
  quick.lambda = 0.5;
  quick.factor_file = dir.path + "/f.bin";
  learner.quick = &quick;
  testing::internal::CaptureStdout();
  learn_from(sr, learner, 1);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::vector<Measure> learnt = measures(out);
  ASSERT_EQ(learnt.size(), 1u) << out;
  // The learner sums its shuffled test set in another order.
  EXPECT_NEAR(learnt[0].ce, from_factors[0].ce, 2e-6);
  EXPECT_EQ(learnt[0].records, from_factors[0].records);
  EXPECT_NE(out.find("Nothing was learnt"), std::string::npos) << out;
  EvalTest::clear_tables();
}

}  // namespace
