// Relative data directories: the working directory, then the executable's
// directory, then the installed data directory; the book messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data_path.h"
#include "evaluate_kppt.h"
#include "usi_process.h"

namespace {

namespace fs = std::filesystem;
using UsiTest::EngineRun;
using UsiTest::has_line;
using UsiTest::ScratchDir;

TEST(DataPath, CandidatesInSearchOrder) {
  const std::vector<std::string> data = {"/opt/t/share/tess", "/usr/share/tess"};
  const struct {
    const char* dir;
    const char* exe_dir;
    std::vector<std::string> data_dirs;
    std::vector<std::string> expected;
  } cases[] = {
      {"eval", "/opt/t/bin", data, {"eval", "/opt/t/bin/eval", "/opt/t/share/tess/eval", "/usr/share/tess/eval"}},
      {"/abs/eval", "/opt/t/bin", data, {"/abs/eval"}},
      {"../eval", "/opt/t/bin", {}, {"../eval", "/opt/t/eval"}},
      {"book", "", {"", "/usr/share/tess"}, {"book", "/usr/share/tess/book"}},
      {"eval", "/usr/share/tess", {"/usr/share/tess"}, {"eval", "/usr/share/tess/eval"}},  // repeat dropped
      {"", "/opt/t/bin", {}, {"", "/opt/t/bin/"}},
  };
  for (const auto& c : cases) EXPECT_EQ(DataPath::candidates(c.dir, c.exe_dir, c.data_dirs), c.expected) << c.dir;
}

TEST(DataPath, HoldsNeedsEveryFileAsARegularFile) {
  ScratchDir d;
  std::ofstream(d.path + "/a") << "x";
  fs::create_directory(d.path + "/dir");
  fs::create_symlink(d.path + "/a", d.path + "/link");
  EXPECT_TRUE(DataPath::holds(d.path, {"a"}));
  EXPECT_TRUE(DataPath::holds(d.path, {"a", "link"}));
  EXPECT_FALSE(DataPath::holds(d.path, {"a", "b"}));
  EXPECT_FALSE(DataPath::holds(d.path, {"dir"}));
  EXPECT_TRUE(DataPath::holds(d.path, {}));
  // Absolute directories are used as given, found or not.
  EXPECT_EQ(DataPath::resolve(d.path + "/none", {"a"}), d.path + "/none");
  EXPECT_EQ(DataPath::resolve_writable(d.path), d.path);
  EXPECT_EQ(DataPath::resolve_writable(d.path + "/none"), d.path + "/none");
}

#ifdef ENGINE_BINARY

const std::string ENGINE_DIR = fs::path(ENGINE_BINARY).parent_path().string();

bool have_build_tables() { return fs::exists(ENGINE_DIR + "/eval/" + Eval::KPP_FILE_NAME); }

// The engine run with working directory cwd; its input and output files
// live in the scratch directory io.
EngineRun run_in(const std::string& cwd, const std::string& io, const std::string& input) {
  const std::string in = io + "/stdin.txt", out = io + "/stdout.txt";
  std::ofstream(in, std::ios::binary) << input;
  const std::string cmd = "cd '" + cwd + "' && '" ENGINE_BINARY "' < '" + in + "' > '" + out + "' 2>/dev/null";
  const int st = std::system(cmd.c_str());
  EngineRun r;
  r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = UsiTest::slurp(out);
  r.lines = UsiTest::split_lines(r.out);
  return r;
}

void zero_tables(const std::string& dir, bool with_kpp = true) {
  fs::create_directories(dir);
  const std::pair<const char*, size_t> files[] = {{Eval::KK_FILE_NAME, sizeof(Eval::KkTable)},
                                                  {Eval::KKP_FILE_NAME, sizeof(Eval::KkpTable)},
                                                  {Eval::KPP_FILE_NAME, sizeof(Eval::KppTable)}};
  for (const auto& [name, size] : files) {
    if (!with_kpp && name == Eval::KPP_FILE_NAME) continue;
    { std::ofstream(dir + "/" + name, std::ios::binary); }
    fs::resize_file(dir + "/" + name, size);
  }
}

bool has_error_line(const EngineRun& r) {
  for (const auto& l : r.lines)
    if (l.find("Error!") != std::string::npos) return true;
  return false;
}

// As a GUI starts it: from "/" with the default EvalDir the tables next to
// the executable are found and the engine plays.
TEST(DataPathEngine, PlaysFromTheRootDirectoryWithTheTablesNextToTheExecutable) {
  if (!have_build_tables()) GTEST_SKIP() << "no tables next to the engine";
  ScratchDir io;
  const auto r = run_in("/", io.path, "usi\nisready\nposition startpos moves 7g7f\ngo depth 4\nquit\n");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(has_line(r, "info string evaluation tables from " + ENGINE_DIR + "/eval")) << r.out;
  EXPECT_TRUE(has_line(r, "readyok")) << r.out;
  bool played = false;
  for (const auto& l : r.lines) played |= l.rfind("bestmove ", 0) == 0 && l != "bestmove resign";
  EXPECT_TRUE(played) << r.out;
  EXPECT_FALSE(has_error_line(r)) << r.out;
}

// The first place that holds all three files wins; a partial set in the
// working directory does not stop the search.
TEST(DataPathEngine, FirstDirectoryHoldingEveryTableWins) {
  if (!have_build_tables()) GTEST_SKIP() << "no tables next to the engine";
  for (const bool complete : {true, false}) {
    ScratchDir d;
    zero_tables(d.path + "/eval", complete);
    const auto r = run_in(d.path, d.path, "isready\nquit\n");
    const std::string used = complete ? fs::canonical(d.path).string() + "/eval" : ENGINE_DIR + "/eval";
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_TRUE(has_line(r, "info string evaluation tables from " + used)) << complete << "\n" << r.out;
    EXPECT_EQ(UsiTest::count_lines(r, "readyok"), 1) << r.out;
  }
}

// A relative directory found nowhere: the places searched, then the failure.
TEST(DataPathEngine, MissingRelativeDirectoryNamesThePlacesSearched) {
  ScratchDir d;
  const auto r = run_in(d.path, d.path, "setoption name EvalDir value no_tables_here\nisready\n");
  EXPECT_EQ(r.rc, 1);
  const std::string searched = "info string no evaluation tables in " + fs::canonical(d.path).string() +
                               "/no_tables_here, " + ENGINE_DIR + "/no_tables_here";
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines[0].rfind(searched, 0), 0u) << r.out;
  EXPECT_TRUE(has_line(r, "info string Error! open evaluation file failed.")) << r.out;
}

// The default book missing is silent; a book the user chose that is
// missing, or a book that cannot be read, is an error.
TEST(DataPathEngine, BookErrorsOnlyForAChosenOrUnreadableBook) {
  if (!have_build_tables()) GTEST_SKIP() << "no tables next to the engine";
  const struct {
    const char* what;
    const char* book_file;  // setoption value, "" for the default
    const char* existing;   // file made in book/, "" for none
    bool unreadable;        // existing file with no read permission
    const char* expected;   // line expected, "" for no error line at all
  } cases[] = {
      {"default missing", "", "", false, ""},
      {"default named by the user, missing", "standard_book.db", "", false, ""},
      {"chosen missing", "user_book1.db", "", false, "info string Error! : can't read book/user_book1.db"},
      {"default unreadable", "", "standard_book.db", true, "info string Error! : can't read "},
      {"default present", "", "standard_book.db", false, "info string book from "},
  };
  for (const auto& c : cases) {
    if (c.unreadable && geteuid() == 0) continue;  // root reads any file
    ScratchDir d;
    if (*c.existing) {
      fs::create_directory(d.path + "/book");
      std::ofstream(d.path + "/book/" + c.existing) << "#TESSARINE-DB2016 1.00\n";
      if (c.unreadable) fs::permissions(d.path + "/book/" + c.existing, fs::perms::none);
    }
    std::string input = "isready\n";
    if (*c.book_file) input = "setoption name BookFile value " + std::string(c.book_file) + "\n" + input;
    const auto r = run_in(d.path, d.path, input + "isready\nquit\n");
    EXPECT_EQ(r.rc, 0) << c.what;
    EXPECT_EQ(UsiTest::count_lines(r, "readyok"), 2) << c.what << "\n" << r.out;
    const std::string expected = c.expected;
    if (expected.empty()) {
      EXPECT_FALSE(has_error_line(r)) << c.what << "\n" << r.out;
      continue;
    }
    int found = 0;
    for (const auto& l : r.lines) found += l.rfind(expected, 0) == 0;
    // The error repeats at every isready; the name of a loaded book shows once.
    EXPECT_EQ(found, expected.find("Error!") != std::string::npos ? 2 : 1) << c.what << "\n" << r.out;
  }
}

#endif

}  // namespace
