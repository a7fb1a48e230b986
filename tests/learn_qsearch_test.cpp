// The cheap learning target: the blend of score and game result, learning
// moves the evaluation towards the result, the game results gensfen writes,
// and the words of both commands refused when malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "eval_test_util.h"
#include "evaluate_kppt.h"
#include "learner.h"
#include "learner_qsearch.h"
#include "search_test_util.h"
#include "usi.h"
#include "usi_option.h"
#include "usi_process.h"

namespace {

namespace fs = std::filesystem;
using namespace Learner;

// The record is value-initialised, so whatever is not set here stays zero. The score is narrowed
// to 16 bits, so callers must pass one that fits. The position goes through Position so that the
// packed form comes from the engine's own packer.
PackedSfenValue record(const std::string& sfen, int score, uint16_t game_info) {
  Position pos;
  pos.set(sfen);
  PackedSfenValue r{};
  pos.sfen_pack(r.sfen);
  r.score = int16_t(score);
  r.game_info = game_info;
  return r;
}

TEST(LearnQsearch, TargetBlendsScoreAndResult) {
  // The expected values use the same winning_percentage as the code under test, so this checks the
  // blend and not the curve. The blend is lambda * s + (1 - lambda) * result, with a win counting
  // 1, a draw 0.5 and a loss 0: a draw at lambda 0.5 gives 0.5 * s + 0.25.
  const double s = winning_percentage(300);
  struct Case {
    uint16_t info;
    double lambda, want;
  } cases[] = {
      {make_game_info(RESULT_WIN, 40), 0.5, 0.5 * s + 0.5},
      {make_game_info(RESULT_LOSS, 40), 0.5, 0.5 * s},
      {make_game_info(RESULT_DRAW, 40), 0.5, 0.5 * s + 0.25},
      {make_game_info(RESULT_WIN, 40), 1.0, s},
      {make_game_info(RESULT_LOSS, 40), 0.0, 0.0},
      // No usable result: the score alone, whatever lambda says.
      {make_game_info(RESULT_UNFINISHED, 40), 0.0, s},
      {0, 0.0, s},                      // a record of the old kind
      {uint16_t(5 | 40 << 3), 0.0, s},  // codes no writer uses
      {uint16_t(7), 0.0, s},
  };
  for (const Case& c : cases) {
    PackedSfenValue r{};
    r.score = 300;
    r.game_info = c.info;
    EXPECT_NEAR(target_probability(r, c.lambda), c.want, 1e-12) << c.info << " " << c.lambda;
  }
  PackedSfenValue r{};
  // 100000 does not fit in the 16 bits of game_info. The ply has to be clamped before it is
  // packed, or its high bits would be lost and the result stored beside it could be disturbed.
  r.game_info = make_game_info(RESULT_DRAW, 100000);  // the ply saturates
  EXPECT_EQ(r.game_ply(), MAX_RECORDED_GAME_PLY);
  EXPECT_EQ(r.result(), RESULT_DRAW);
}

// Records of one position whose games were all won (lambda 0: the result
// alone) raise its evaluation for the side to move; all lost lower it.
TEST(LearnQsearch, ResultsMoveTheEvaluationTheirWay) {
  USI::Engine engine{1, 16};  // options of its own
  if (!fs::exists("eval_zero/KPP_synthesized.bin")) GTEST_SKIP() << "run from the build directory";
  SearchTest::init_once();
  const UsiTest::ScratchDir dir;
  // save_eval does not create its target folder, so "0" must exist before learning ends or nothing
  // is written.
  fs::create_directory(dir.path + "/0");
  engine.options["EvalSaveDir"] = dir.path;
  engine.options["EvalDir"] = std::string("eval_zero");
  // White is to move here, so a result or a value seen from the side to move is White's. A mix-up
  // of sides would show as a wrong sign below.
  const std::string sfen = "lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL w - 2";
  for (const GameResult res : {RESULT_WIN, RESULT_LOSS}) {
    SCOPED_TRACE(int(res));
    const std::string file = dir.path + "/r.bin";
    {
      std::ofstream f(file, std::ios::binary);
      // The score is 0 in both passes, so only the recorded result can pull the evaluation one way
      // or the other.
      const PackedSfenValue r = record(sfen, 0, make_game_info(res, 2));
      for (int i = 0; i < 400; ++i) f.write(reinterpret_cast<const char*>(&r), sizeof(r));
    }
    engine.options["Threads"] = std::string("2");
    SfenReader sr(2);
    // No record is held back for the test set, so all 400 are learnt from and total_done can be
    // compared with exactly 400.
    sr.sfen_for_mse_size = 0;
    sr.read_size = 100;
    sr.filenames = {file};
    LearnerThink learner(sr);
    learner.settings = job_settings(engine);
    learner.settings.eval_save_dir = dir.path;
    // 400 records in batches of 100 make only four batches, so eta has to be large for the
    // evaluation to get past the margin of 50 checked below.
    learner.mini_batch_size = 100;
    QsearchTarget quick;
    // With lambda 0 the score drops out of the target: it is 1 for every record in the winning
    // pass and 0 in the losing one.
    quick.lambda = 0;
    quick.eta = 64;
    // The learner keeps a plain pointer, so quick must stay alive until learn_from returns.
    learner.quick = &quick;
    // gtest allows one stdout capture at a time, so this one must be closed by GetCapturedStdout
    // before the next pass opens another.
    testing::internal::CaptureStdout();
    learn_from(sr, learner, 2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(sr.total_done, 400u);
    EXPECT_NE(out.find("save_eval() finished. folder = " + dir.path + "/0"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(dir.path + "/0/factors.bin"));
    EXPECT_TRUE(fs::exists(dir.path + "/0/factors_state.bin"));
    Position pos;
    pos.set(sfen);
    const Value v = Eval::compute_eval(pos);  // White to move
    if (res == RESULT_WIN) {
      EXPECT_GT(v, 50);
    }
    if (res == RESULT_LOSS) {
      EXPECT_LT(v, -50);
    }
  }
  // The tables are shared by the whole process, and other tests in it expect them to be zero.
  EvalTest::clear_tables();
}

// gensfen's results: every record has one, and within one game records of
// the same side agree while opposite sides get opposite results.
TEST(LearnQsearch, GensfenWritesConsistentGameResults) {
  const std::string engine = ENGINE_BINARY;
  // Replaces the binary's name with the directory beside it: /b/engine gives /b/eval_zero. This
  // needs a slash in the path.
  const std::string eval_dir = engine.substr(0, engine.rfind('/')) + "/eval_zero";
  if (!fs::exists(eval_dir + "/KPP_synthesized.bin")) GTEST_SKIP() << "no zero evaluation directory";
  const UsiTest::ScratchDir dir;
  const auto r = UsiTest::run_engine("setoption name Threads value 1\nsetoption name EvalDir value " + eval_dir +
                                         "\nsetoption name BookFile value no_book"
                                         "\ngensfen depth 1 loop 600 eval_limit 900 random_ply 10 file out.bin\nquit\n",
                                     "", dir.path);
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(UsiTest::has_line(r, "random moves up to ply 10")) << r.out;
  std::ifstream f(dir.path + "/out.bin", std::ios::binary);
  std::vector<PackedSfenValue> v;
  // A read that comes up short fails the stream and ends the loop, so an incomplete record at the
  // end is not pushed.
  for (PackedSfenValue p; f.read(reinterpret_cast<char*>(&p), sizeof(p));) v.push_back(p);
  ASSERT_GT(v.size(), 400u);
  // games starts at 1 because the first record opens a game without a predecessor to compare with.
  int games = 1, decided = 0, unfinished = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const GameResult res = v[i].result();
    ASSERT_TRUE(res >= RESULT_WIN && res <= RESULT_UNFINISHED) << i;
    unfinished += res == RESULT_UNFINISHED;
    decided += res == RESULT_WIN || res == RESULT_LOSS;
    if (i == 0) continue;
    // One thread: a game's records are consecutive with rising plies.
    if (v[i].game_ply() <= v[i - 1].game_ply()) {
      // A ply that does not rise, say 80 followed by 11, starts a new game. Its result has nothing
      // to do with the previous record's, so the comparison below is skipped.
      ++games;
      continue;
    }
    // The lowest bit of the packed position tells the side to move. It is read from both records
    // because rising plies need not be consecutive, so the sides need not alternate.
    const bool same_side = (v[i].sfen.data[0] & 1) == (v[i - 1].sfen.data[0] & 1);
    const GameResult prev = v[i - 1].result();
    // Draws and unfinished games look the same from both sides. Otherwise the side matters: a win
    // here after a record of the other side requires that record to be a loss.
    if (res == RESULT_DRAW || res == RESULT_UNFINISHED) EXPECT_EQ(prev, res) << i;
    else EXPECT_EQ(prev, same_side ? res : (res == RESULT_WIN ? RESULT_LOSS : RESULT_WIN)) << i;
  }
  EXPECT_GT(games, 3);
  EXPECT_GT(decided, 100);
  // Only the game cut by the end of the job is unfinished, and it is last.
  // (The job may also end on the first position of a new game, before that
  // game wrote a record: then no record is unfinished.)
  const auto first_unfinished =
      std::find_if(v.begin(), v.end(), [](const PackedSfenValue& p) { return p.result() == RESULT_UNFINISHED; });
  // If no record is unfinished, find_if returns the end, the range is empty and the count is 0, so
  // that case passes too.
  EXPECT_EQ(std::count_if(first_unfinished, v.end(),
                          [](const PackedSfenValue& p) { return p.result() != RESULT_UNFINISHED; }),
            0);
  EXPECT_LT(unfinished, 500);
}

// Malformed or out-of-range words start nothing: one line, no job.
TEST(LearnQsearch, MalformedWordsStartNothing) {
  const std::string engine = ENGINE_BINARY;
  const std::string eval_dir = engine.substr(0, engine.rfind('/')) + "/eval_zero";
  if (!fs::exists(eval_dir + "/KPP_synthesized.bin")) GTEST_SKIP() << "no zero evaluation directory";
  struct Case {
    const char* command;
    const char* error;
  } cases[] = {
      {"gensfen depth abc loop 100 file na.bin", "Error! gensfen: depth needs a number from 1 to"},
      {"gensfen loop -5 file na.bin", "Error! gensfen: loop needs a number from 1 to"},
      {"gensfen eval_limit x file na.bin", "Error! gensfen: eval_limit needs a number from 1 to"},
      {"gensfen depth 2 loop 10 random_ply 1.5 file na.bin", "Error! gensfen: random_ply needs a number"},
      {"gensfen depth 1 loop 10 file no/such/dir/na.bin", "Error! gensfen: can't open no/such/dir/na.bin"},
      {"gensfen depth", "Error! gensfen: depth needs a number from 1 to"},
      {"gensfen depth 1 loop 10 seed 0 file na.bin", "Error! gensfen: seed needs a number from 1 to"},
      {"gensfen depth 1 loop 10 seed -1 file na.bin", "Error! gensfen: seed needs a number from 1 to"},
      {"learn bat abc na.bin", "Error! learn: bat needs a number from 1 to"},
      {"learn batchsize 0 na.bin", "Error! learn: batchsize needs a number from 1 to"},
      {"learn loop 1e3 na.bin", "Error! learn: loop needs a number from 1 to"},
      {"learn target fast na.bin", "Error! learn: target is search or qsearch, not fast."},
      {"learn target qsearch lambda 2 na.bin", "Error! learn: lambda needs a number from 0 to 1"},
      {"learn target qsearch eta abc na.bin", "Error! learn: eta needs a number from"},
      {"learn target qsearch eta nan na.bin", "Error! learn: eta needs a number from"},
      {"learn target qsearch factors missing.bin na.bin", "Error! learn: can't open missing.bin"},
      {"learn target qsearch factors na.bin na.bin", "Error! learn: na.bin is not a factor file"},
      {"learn target qsearch state na.bin na.bin", "Error! learn: na.bin is not a factor state file"},
      {"learn test_only na.bin", "Error! learn: test_only measures the test cross-entropy of target qsearch."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const UsiTest::ScratchDir dir;
    // With the save folder in place, a job started by mistake could save and print its message, so
    // the missing message below means something.
    fs::create_directories(dir.path + "/evalsave/0");
    { std::ofstream(dir.path + "/na.bin", std::ios::binary) << std::string(52 * 3, '\0'); }
    // isready follows the command, so readyok shows that the engine still answers after refusing
    // it.
    const auto r = UsiTest::run_engine("setoption name Threads value 1\nsetoption name EvalDir value " + eval_dir +
                                           "\n" + c.command + "\nisready\nquit\n",
                                       "", dir.path);
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("gen_sfen finished."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("init done."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("save_eval() finished."), std::string::npos) << r.out;
    // na.bin is the output of most gensfen cases and an input of the learn cases. Its unchanged
    // 156 bytes show that a refused command neither truncated nor appended to it.
    EXPECT_EQ(fs::file_size(dir.path + "/na.bin"), 52u * 3);
    EXPECT_TRUE(UsiTest::has_line(r, "readyok")) << r.out;
  }
}

}  // namespace
