// The learning driver: records stream through the reader to the worker,
// gradients move the tables the right way, test-set positions and empty
// lines are not learnt, and the command survives bad files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "eval_test_util.h"
#include "evaluate_kppt_learn.h"
#include "learner.h"
#include "search_test_util.h"
#include "usi_process.h"

namespace {

namespace fs = std::filesystem;
using Learner::PackedSfenValue;

Move legal_move(const Position& pos, const std::string& usi) {
  for (const ExtMove& e : GenMoveList<GEN_LEGAL>(pos))
    if (to_usi_string(e.move) == usi) return e.move;
  return MOVE_NONE;
}

PackedSfenValue record(const std::string& sfen, int score, const std::string& move) {
  Position pos;
  pos.set(sfen);
  PackedSfenValue r{};
  pos.sfen_pack(r.sfen);
  r.score = int16_t(score);
  if (!move.empty()) r.pv[0] = legal_move(pos, move);
  return r;
}

// Board component (Black's view, table units) of sfen after move. The turn
// component is left out: leaves of either side to move share its entries
// with opposite meanings.
int board_after(const std::string& sfen, const std::string& move) {
  Position pos;
  pos.set(sfen);
  StateInfo st;
  pos.do_move(legal_move(pos, move), st);
  Eval::compute_eval(pos);
  const Eval::KpptSum& s = pos.state()->kppt_sum;
  return s.bkpp[0] - s.wkpp[0] + s.kk_kkp[0] - pos.state()->material * Eval::EVAL_SCALE;
}

struct Case {
  const char* what;
  int score;
  const char* move;  // recorded best move, "" for none
  size_t test_set;   // records held out
  uint64_t done;     // records learnt from
  int direction;     // sign of the change of the board value after 7g7f
  int threads;       // workers
};

TEST(LearnDriver, RecordsMoveTheTablesTheirWay) {
  USI::Engine engine{1, 16};  // options of its own
  // Learning runs is_ready, which loads the tables from "eval".
  if (!fs::exists("eval/KPP_synthesized.bin")) GTEST_SKIP() << "run from the build directory";
  SearchTest::init_once();
  const UsiTest::ScratchDir dir_scratch;
  const std::string dir = dir_scratch.path;
  fs::create_directory(dir + "/0");
  const std::string hirate = SFEN_HIRATE;

  const Case cases[] = {
      // The recorded score says Black stands much better than searched:
      // only the recorded move gets a gradient, raising Black's side of the
      // board after it. Much worse: every move does, lowering it.
      {"better than searched", 500, "7g7f", 0, 120, +1, 2},
      {"worse than searched", -500, "7g7f", 0, 120, -1, 1},
      {"no recorded move", 500, "", 0, 120, 0, 1},
      // The held-out position is never trained on, though it repeats.
      {"test set", 500, "7g7f", 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EvalTest::clear_tables();
    Eval::release_grad();
    ASSERT_EQ(board_after(hirate, "7g7f"), 0);

    const std::string file = dir + "/r.bin";
    {
      std::ofstream f(file, std::ios::binary);
      const PackedSfenValue r = record(hirate, c.score, c.move);
      for (int i = 0; i < 120; ++i) f.write(reinterpret_cast<const char*>(&r), sizeof(r));
    }
    engine.options["Threads"] = std::to_string(c.threads);
    ASSERT_EQ(engine.search.threads.size(), size_t(c.threads));
    Learner::SfenReader sr(c.threads);
    sr.sfen_for_mse_size = c.test_set;
    sr.read_size = 50;  // chunks of 50, 50 and 20 records
    sr.filenames = {file};
    Learner::LearnerThink learner(sr);
    learner.settings = job_settings(engine);
    learner.settings.eval_save_dir = dir;
    learner.mini_batch_size = 50;

    testing::internal::CaptureStdout();
    Learner::learn_from(sr, learner, 4);  // update on 4 threads, one worker
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(sr.total_read, 120u);
    EXPECT_EQ(sr.total_done, c.done);
    EXPECT_NE(out.find("..end of files."), std::string::npos) << out;
    // Nothing learnt, nothing saved: an earlier run's tables stay.
    EXPECT_EQ(out.find("save_eval() finished. folder = " + dir + "/0\n") != std::string::npos, c.done > 0) << out;
    EXPECT_EQ(out.find("Nothing was learnt: the tables are not saved.") != std::string::npos, c.done == 0) << out;
    EXPECT_EQ(out.find("illeagal"), std::string::npos) << out;
    EXPECT_EQ(out.find("illegal move"), std::string::npos) << out;
    EXPECT_EQ(out.find("rmse = ") != std::string::npos, c.test_set > 0) << out;
    // Updates before the first record, after every 50 (roughly, with
    // several workers) and before the final save.
    if (c.threads == 1) EXPECT_EQ(learner.epoch, 1 + c.done / 50 + (c.done > 0));
    else EXPECT_GE(learner.epoch, 2u);

    const int after = board_after(hirate, "7g7f");
    if (c.direction > 0) {
      EXPECT_GT(after, 0);
    }
    if (c.direction < 0) {
      EXPECT_LT(after, 0);
    }
    if (c.direction == 0) {
      EXPECT_EQ(after, 0);
    }
    if (c.done > 0) {
      EXPECT_EQ(fs::file_size(dir + "/0/KK_synthesized.bin"), 52488u);
    }
    fs::remove_all(dir + "/0");
    fs::create_directory(dir + "/0");
  }
  Eval::release_grad();
  EvalTest::clear_tables();
  fs::remove_all(dir);
}

// The command: words, file order, and files that are missing, truncated or garbage.
TEST(LearnDriver, CommandReadsItsWordsAndSurvivesBadFiles) {
  const std::string engine = ENGINE_BINARY;
  const std::string eval_dir = engine.substr(0, engine.rfind('/')) + "/eval";
  if (!fs::exists(eval_dir + "/KPP_synthesized.bin")) GTEST_SKIP() << "no default evaluation directory";

  const UsiTest::ScratchDir dir_scratch;

  const std::string dir = dir_scratch.path;
  fs::create_directories(dir + "/evalsave/0");
  fs::create_directories(dir + "/data");
  {
    std::ofstream g(dir + "/data/garbage.bin", std::ios::binary);
    for (int i = 0; i < 52 * 20 + 7; ++i) g.put(char(std::rand()));
  }
  const auto r =
      UsiTest::run_engine("setoption name Threads value 2\nsetoption name EvalDir value " + eval_dir +
                              "\nsetoption name BookFile value no_book"
                              "\ngensfen depth 1 loop 40 file data/g.bin"
                              "\nlearn batchsize 5000 loop 2 basedir data g.bin garbage.bin missing.bin targetdir x"
                              "\nlearn bat 100\nquit\n",
                          "", dir);
  EXPECT_EQ(r.rc, 0) << r.out;
  using UsiTest::has_line;
  EXPECT_TRUE(has_line(r, "ERROR! : targetdir , this function is only for Windows.")) << r.out;
  EXPECT_TRUE(has_line(r, "learn command , learn from g.bin , garbage.bin , missing.bin , ")) << r.out;
  EXPECT_TRUE(has_line(r, "base dir        : data")) << r.out;
  EXPECT_TRUE(has_line(r, "loop            : 2")) << r.out;
  EXPECT_TRUE(has_line(r, "Gradient Method : AdaGrad")) << r.out;
  EXPECT_TRUE(has_line(r, "Loss Function   : CROSS_ENTOROPY")) << r.out;
  EXPECT_TRUE(has_line(r, "mini-batch size : 5000")) << r.out;
  EXPECT_TRUE(has_line(r, "mini-batch size : 1000000")) << r.out;
  EXPECT_EQ(UsiTest::count_lines(r, "Error! read packed sfen , failed."), 2) << r.out;
  // Every record went into the test set: nothing learnt, nothing saved.
  EXPECT_EQ(UsiTest::count_lines(r, "save_eval() finished. folder = evalsave/0"), 0) << r.out;
  EXPECT_EQ(UsiTest::count_lines(r, "Nothing was learnt: the tables are not saved."), 2) << r.out;
  EXPECT_EQ(UsiTest::count_lines(r, "Error! learn: can't open data/missing.bin"), 2) << r.out;
  // Files in command order, the whole list twice.
  std::string order;
  for (const auto& l : r.lines)
    if (l.rfind("open filename = ", 0) == 0) order += l.substr(16, l.find(' ', 16) - 16) + "|";
  EXPECT_EQ(order, "data/g.bin|data/garbage.bin|data/missing.bin|data/g.bin|data/garbage.bin|data/missing.bin|")
      << r.out;
  EXPECT_FALSE(fs::exists(dir + "/evalsave/0/KPP_synthesized.bin"));
  fs::remove_all(dir);
}

}  // namespace
