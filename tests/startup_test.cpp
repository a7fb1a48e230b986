// Program start: the processor check and the two non-command arguments.
#include <gtest/gtest.h>

#include <string>

#include "cpu_check.h"
#include "misc.h"
#include "usi_process.h"

namespace {

using UsiTest::run_engine;

// Every feature the check knows, as a processor mask.
const char* const ALL_FEATURES = "sse4.2 popcnt lzcnt bmi bmi2 avx2";

TEST(CpuCheck, MaskedFeaturesAreNamedInOneLine) {
  char line[256];
  EXPECT_FALSE(CpuCheck::missing_features(ALL_FEATURES, line, sizeof line));
  EXPECT_STREQ(line, "");
  // This processor runs the tests, so it has what the build needs.
  EXPECT_FALSE(CpuCheck::missing_features(nullptr, line, sizeof line));

  const struct {
    const char* mask;
    bool missing;
    const char* named;
  } cases[] = {
#ifdef __AVX2__
      {"sse4.2,popcnt,lzcnt,bmi,bmi2", true, "lacks AVX2, which"},
      {"sse4.2 popcnt lzcnt bmi avx2", true, "lacks BMI2, which"},
      {"avx2", true, "lacks SSE4.2, POPCNT, LZCNT, BMI1, BMI2, which"},
      {"sse4.2 popcnt lzcnt bmi bmi2 avx", true, "lacks AVX2, which"},  // "avx" is not "avx2"
#else
      {"sse4.2,popcnt", false, ""},
      {"popcnt", true, "lacks SSE4.2, which"},
#endif
      {"", true, "info string Error! this processor lacks "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CpuCheck::missing_features(c.mask, line, sizeof line), c.missing) << c.mask;
    EXPECT_NE(std::string(line).find(c.named), std::string::npos) << c.mask << ": " << line;
  }
}

// One line and exit code 1 before anything else runs, whatever the arguments.
TEST(CpuCheck, EngineWithoutANeededFeatureStopsAtOnce) {
  const std::string env = std::string(CpuCheck::MASK_VARIABLE) + "='sse4.2 popcnt lzcnt bmi' ";
  for (const char* args : {"", "usi , isready , quit", "--version"}) {
    UsiTest::ScratchDir d;
    const std::string cmd = "cd '" + d.path + "' && echo usi | " + env + "'" ENGINE_BINARY "' " + args + " > out.txt";
    const int st = std::system(cmd.c_str());
    const auto lines = UsiTest::split_lines(UsiTest::slurp(d.path + "/out.txt"));
    ASSERT_TRUE(WIFEXITED(st)) << args;
#ifdef __BMI2__
    EXPECT_EQ(WEXITSTATUS(st), 1) << args;
    ASSERT_EQ(lines.size(), 1u) << args;
    EXPECT_EQ(lines[0].rfind("info string Error! this processor lacks BMI2, AVX2, which", 0), 0u) << lines[0];
#else
    EXPECT_EQ(WEXITSTATUS(st), 0) << args;  // the portable build needs none of them
    EXPECT_FALSE(lines.empty()) << args;
#endif
  }
}

// --help and --version only as the first and only argument; anywhere else
// they are words of a command like any other.
TEST(ProgramArgs, HelpAndVersionOnlyAlone) {
  const std::string name = engine_info().substr(0, engine_info().find('\n'));
  const struct {
    const char* args;
    int rc;
    const char* first_line;
  } cases[] = {
      {"--version", 0, nullptr},  // the engine name
      {"--help", 0, "Usage: engine                       speak USI on standard input and output (as a GUI starts it)"},
      {"--version , quit", 0, "No such option: --version"},
      {"--help x", 0, "No such option: --help"},
      {"quit , --help", 0, ""},
  };
  for (const auto& c : cases) {
    UsiTest::ScratchDir d;
    const auto r = run_engine("quit\n", c.args, d.path);
    EXPECT_EQ(r.rc, c.rc) << c.args;
    const std::string want = c.first_line ? c.first_line : name;
    if (want.empty()) {
      EXPECT_TRUE(r.lines.empty()) << c.args << "\n" << r.out;
      continue;
    }
    ASSERT_FALSE(r.lines.empty()) << c.args;
    EXPECT_EQ(r.lines[0], want) << c.args;
    if (!c.first_line) {
      EXPECT_EQ(r.lines.size(), 1u) << r.out;
    }
  }
}

}  // namespace
