// Evaluation through the engine's command line: "isready" loading, the
// failure exit, "eval" and "evalstat".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "evaluate_kppt.h"
#include "play_process.h"
#include "usi_process.h"

namespace {

namespace fs = std::filesystem;
using UsiTest::count_lines;
using UsiTest::has_line;
using UsiTest::run_engine;

void zero_file(const fs::path& p, size_t size) {
  { std::ofstream(p, std::ios::binary); }
  fs::resize_file(p, size);
}

// Missing directory, missing file and short file all end the process
// with exit code 1 before "readyok". The relative EvalDir "tables" exists
// nowhere else, so nothing is found next to the executable instead.
TEST(EvalEngine, IsreadyWithoutUsableFilesExits) {
  const struct {
    const char* what;
    size_t kpp_size;  // 0: no KPP file
  } cases[] = {{"no directory", 0}, {"no KPP", 0}, {"short KPP", sizeof(Eval::KppTable) - 4}};
  for (const auto& c : cases) {
    const UsiTest::ScratchDir dir_scratch;
    const std::string dir = dir_scratch.path;
    if (std::string(c.what) != "no directory") {
      fs::create_directory(dir + "/tables");
      zero_file(dir + "/tables/" + Eval::KK_FILE_NAME, sizeof(Eval::KkTable));
      zero_file(dir + "/tables/" + Eval::KKP_FILE_NAME, sizeof(Eval::KkpTable));
      if (c.kpp_size) zero_file(dir + "/tables/" + Eval::KPP_FILE_NAME, c.kpp_size);
    }
    const auto r = run_engine("setoption name EvalDir value tables\nisready\n", "", dir);
    EXPECT_EQ(r.rc, 1) << c.what;
    EXPECT_TRUE(has_line(r, "info string Error! open evaluation file failed.")) << c.what << "\n" << r.out;
    EXPECT_FALSE(has_line(r, "readyok")) << c.what;
    fs::remove_all(dir);
  }
}

// The default EvalDir is "eval" below the working directory; the second
// "isready" only verifies the checksum.
TEST(EvalEngine, IsreadyLoadsTheDefaultDirectory) {
  const fs::path eval = fs::current_path() / "eval";
  if (!fs::exists(eval / Eval::KPP_FILE_NAME)) GTEST_SKIP() << "run from the build directory";
  const UsiTest::ScratchDir dir_scratch;
  const std::string dir = dir_scratch.path;
  fs::create_directory_symlink(eval, dir + "/eval");
  const auto r = run_engine("isready\nisready\nquit\n", "", dir);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(count_lines(r, "readyok"), 2) << r.out;
  EXPECT_FALSE(has_line(r, "info string Error! open evaluation file failed.")) << r.out;
  EXPECT_FALSE(has_line(r, "Error! : evaluate memory is corrupted")) << r.out;
  fs::remove_all(dir);
}

// With the build's zero tables every value is the material.
TEST(EvalEngine, EvalAndEvalstatOnZeroTables) {
  const fs::path eval = fs::current_path() / "eval_zero";
  if (!fs::exists(eval / Eval::KPP_FILE_NAME)) GTEST_SKIP() << "run from the build directory";
  const auto r =
      run_engine("setoption name EvalDir value " + eval.string() +
                 "\nisready\neval\nposition startpos moves 7g7f 3c3d 8h2b+\neval\nevalstat\nisready\nquit\n");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(count_lines(r, "readyok"), 2) << r.out;
  EXPECT_TRUE(has_line(r, "eval = 0"));
  EXPECT_TRUE(has_line(r, "eval = -1800"));  // bishop taken and promoted, White to move
  EXPECT_TRUE(has_line(r, "--- EVAL STAT"));
  EXPECT_TRUE(has_line(r, "KKC : 5i 5a = 0 + 0"));
  EXPECT_TRUE(has_line(r, "Material = 1800"));
  EXPECT_TRUE(has_line(r, "sum BKPP = 0 + 0"));
  EXPECT_TRUE(has_line(r, "sum KK   = 0 + 0"));
  EXPECT_TRUE(has_line(r, "---"));
  int bkpp = 0, wkpp = 0, kkp = 0;
  for (const auto& l : r.lines) {
    bkpp += l.rfind("BKPP : ", 0) == 0;
    wkpp += l.rfind("WKPP : ", 0) == 0;
    kkp += l.rfind("KKP : ", 0) == 0;
  }
  EXPECT_EQ(bkpp, 38 * 37 / 2);
  EXPECT_EQ(wkpp, 38 * 37 / 2);
  EXPECT_EQ(kkp, 38);
  EXPECT_FALSE(has_line(r, "Error! : evaluate memory is corrupted"));
}

// By default the engine maps the table files (they show in its maps); with
// EvalShare false it holds a private copy and maps none of them.
TEST(EvalEngine, EvalShareChoosesMappingOrCopy) {
  if (!fs::exists(PlayTest::engine_dir() + "/eval/" + Eval::KPP_FILE_NAME)) GTEST_SKIP() << "no default evaluation";
  for (const bool share : {true, false}) {
    PlayTest::Engine e;
    e.send(std::string("setoption name EvalShare value ") + (share ? "true" : "false"));
    ASSERT_TRUE(e.ready());
    std::ifstream maps("/proc/" + std::to_string(e.pid) + "/maps");
    int mapped = 0;
    for (std::string line; std::getline(maps, line);)
      for (const char* name : {Eval::KK_FILE_NAME, Eval::KKP_FILE_NAME, Eval::KPP_FILE_NAME})
        mapped += line.find(std::string("/") + name) != std::string::npos;
    EXPECT_EQ(mapped, share ? 3 : 0) << share;
  }
}

}  // namespace
