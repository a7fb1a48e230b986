// Game-record filter: value extraction, filling, selection, and the tool run
// end to end in temporary folders of Shift-JIS records.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "../tools/kif_filter/kif_filter.h"
#include "temp_dir.h"

namespace {

using namespace KifFilter;

// Shift-JIS pieces for building fixtures.
const std::string HYOUKACHI = "\x95\x5D\x89\xBF\x92\x6C";  // 評価値
const std::string YOMISUJI = "\x93\xC7\x82\xDD\x8B\xD8";   // 読み筋
const std::string TSUMI = "\x8B\x6C";                      // 詰
// A line containing this text sets first_player_won, and GOTE_WINS sets second_player_won. The two
// differ in their first two-byte character alone.
const std::string SENTE_WINS = "\x90\xE6\x8E\xE8\x82\xCC\x8F\x9F\x82\xBF";
const std::string GOTE_WINS = "\x8C\xE3\x8E\xE8\x82\xCC\x8F\x9F\x82\xBF";
const std::string MADE = "\x82\xDC\x82\xC5";  // まで

// An analysis comment as the GUI writes it, with `value` as the evaluation text.
std::string comment(const std::string& value) {
  // The literal is split before the digit 1 because a hex escape takes every hex digit that
  // follows: joined, \xE2 and 1 would be read as one escape.
  return "**\x89\xF0\x90\xCD 0 \x81\x9B \x8C\xF3\x95\xE2"
         "1 \x8E\x9E\x8A\xD4 00:01.0 depth 12/24 nodes 1234 " +
         HYOUKACHI + " " + value + " " + YOMISUJI + " \x81\xA3\x82\x56\x98\x5A\x95\xE0(77)";
}

int32_t value_of(const std::string& line) {
  Record r;
  scan_line(line, r);
  EXPECT_EQ(r.values.size(), 1u) << line;
  // A failed size check does not stop the test, so an empty list must not be indexed. The fallback
  // equals no expected value in the table and makes the caller's comparison fail too.
  return r.values.empty() ? INT32_MIN + 7 : r.values[0];
}

TEST(KifFilter, EvaluationValues) {
  // Either the double star or the evaluation label makes a line count, and it then adds exactly
  // one value, 0 when no number can be read. Numbers stop at the first other character, so 33x
  // gives 33, and out-of-range ones are clamped to the int32_t limits. A mate mark gives 30000
  // with its sign, whatever move count follows.
  struct Case {
    std::string line;
    int32_t expected;
  } cases[] = {
      {comment("123"), 123},
      {comment("-456"), -456},
      {comment("+78"), 78},
      {comment("12345"), 12345},
      {comment("+" + TSUMI), 30000},
      {comment("-" + TSUMI), -30000},
      {comment("-" + TSUMI + " +" + TSUMI), 30000},  // "+詰" substitutes first
      {comment("+" + TSUMI + "15"), 30000},
      {comment("abc"), 0},
      {comment("   "), 0},
      {comment("-"), 0},
      {comment("99999999999"), INT32_MAX},
      {comment("-99999999999"), INT32_MIN},
      {comment("2147483647"), INT32_MAX},
      {comment("-2147483648"), INT32_MIN},
      {comment("33x"), 33},
      // No variation label: the field runs to the end of the line (CR included).
      {"**" + HYOUKACHI + " 77\r", 77},
      {"**" + HYOUKACHI + "-8", -8},
      // Variation label before the field start is ignored.
      {"**" + YOMISUJI + HYOUKACHI + " 5 ", 5},
      // Mate mark only in the variation part does not count.
      {"**" + HYOUKACHI + " 9 " + YOMISUJI + " +" + TSUMI, 9},
      // Label without room for its third character: no value text.
      {"**\x95\x5D\x89\xBF", 0},
      {"**\x95\x5D\x89\xBF\x92", 0},
      // Plain comment line without an evaluation.
      {"** just a note", 0},
      // Evaluation label without the comment mark still counts.
      {HYOUKACHI + " 42", 42},
  };
  for (const Case& c : cases) EXPECT_EQ(value_of(c.line), c.expected) << c.line;

  // Lines with neither mark add nothing. One Record goes through all three calls, so a stray value
  // or flag from any of them would show at the end.
  Record r;
  scan_line("   1 \x82\x56\x98\x5A\x95\xE0(77)   ( 0:01/00:00:01)", r);
  scan_line("* single star", r);
  scan_line("", r);
  EXPECT_TRUE(r.values.empty());
  EXPECT_FALSE(r.first_player_won || r.second_player_won);
}

TEST(KifFilter, ResultFlagsAndLines) {
  // The result text counts in the middle of a line as well, here after a move count.
  Record r = parse_record(MADE + "10\x8E\xE8\x82\xC5" + SENTE_WINS + "\n");
  EXPECT_TRUE(r.first_player_won);
  EXPECT_FALSE(r.second_player_won);
  r = parse_record("x\n" + MADE + GOTE_WINS);  // last line without newline
  EXPECT_TRUE(r.second_player_won);
  EXPECT_FALSE(r.first_player_won);

  // The bare double star has to yield a 0 of its own: a dropped entry would shift the later values
  // against their moves.
  std::string crlf = comment("10") + "\r\n" + comment("-20") + "\r\n" + "**\r\n" + SENTE_WINS + "\r\n";
  r = parse_record(crlf);
  EXPECT_EQ(r.values, (std::vector<int32_t>{10, -20, 0}));
  EXPECT_TRUE(r.first_player_won);

  r = parse_record("");
  EXPECT_TRUE(r.values.empty());
  r = parse_record(comment("1") + "\n" + comment("2"));
  EXPECT_EQ(r.values, (std::vector<int32_t>{1, 2}));
}

TEST(KifFilter, FillMissingValues) {
  // A first-player win averages the neighbours of odd indices i while i + 2 is inside the list; a
  // second-player win does so for even i from 2 while i + 3 is inside. That is why five values
  // leave index 3 alone in the first case and nothing changes in the second. Nonzero values at
  // those indices are replaced too, as the 9s show.
  struct Case {
    bool first, second;
    std::vector<int32_t> in, out;
    bool unusual;
  } cases[] = {
      {true, false, {100, 0, 300, 0, 500, 0}, {100, 200, 300, 400, 500, 0}, false},
      {true, false, {100, 0, 300, 0, 500}, {100, 200, 300, 0, 500}, false},
      {true, false, {100, 0, 300}, {100, 0, 300}, false},
      {true, false, {}, {}, false},
      {false, true, {0, 100, 0, 300, 0, 500, 0, 700}, {0, 100, 200, 300, 400, 500, 0, 700}, false},
      {false, true, {0, 100, 0, 300, 0}, {0, 100, 0, 300, 0}, false},
      {false, true, {0, 100, 0, 300, 0, 500}, {0, 100, 200, 300, 0, 500}, false},
      // Ascending steps use the values already replaced on their left.
      {true, false, {0, 9, 10, 9, 20, 9, 30}, {0, 5, 10, 15, 20, 9, 30}, false},
      // Truncation toward zero.
      {true, false, {-3, 0, 0, 0}, {-3, -1, 0, 0}, false},
      // Sums beyond 32 bits do not wrap.
      {true, false, {INT32_MAX, 0, INT32_MAX, 0}, {INT32_MAX, INT32_MAX, INT32_MAX, 0}, false},
      // Both results: the second player's filling, then the first player's.
      {true, true, {0, 100, 0, 300, 0, 500}, {0, 100, 200, 100, 0, 500}, true},
      {false, false, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, false},
  };
  for (const Case& c : cases) {
    Record r;
    r.first_player_won = c.first;
    r.second_player_won = c.second;
    r.values = c.in;
    // The return value is true just when both results are set. In that row the second player's
    // pass makes index 2 (100 + 300) / 2 = 200, then the first player's pass makes index 3 (200 +
    // 0) / 2 = 100.
    EXPECT_EQ(fill_missing(r), c.unusual);
    EXPECT_EQ(r.values, c.out);
  }
}

TEST(KifFilter, Selection) {
  std::vector<int32_t> ahead(20, 5);
  // Returns a copy of the even record with one value changed, so each row tests a single index.
  auto with = [&](size_t i, int32_t v) {
    std::vector<int32_t> x = ahead;
    x[i] = v;
    return x;
  };
  // t is the bound and n the first index examined, with a negative n acting like 0. SENTE rejects
  // a value below t unless it is -10000 or lower; GOTE rejects one above t unless it is 10000 or
  // higher. A value equal to t passes, and so does a record with nothing to examine. ANY looks at
  // no values but still needs a result.
  struct Case {
    Side side;
    int32_t t, n;
    std::vector<int32_t> values;
    bool result_line, expected;
  } cases[] = {
      {Side::SENTE, 0, 10, ahead, true, true},
      {Side::SENTE, 0, 10, with(12, -1), true, false},
      {Side::SENTE, 0, 10, with(9, -1), true, true},
      {Side::SENTE, 0, 10, with(10, 0), true, true},
      {Side::SENTE, 0, 10, with(19, -9999), true, false},
      {Side::SENTE, 0, 10, with(19, -10000), true, true},
      {Side::SENTE, 0, 10, with(19, -30000), true, true},
      {Side::SENTE, 0, 10, with(19, INT32_MIN), true, true},
      {Side::SENTE, 0, 10, ahead, false, false},  // no result line: never printed
      {Side::SENTE, 0, -5, with(0, -1), true, false},
      {Side::SENTE, 0, 20, with(19, -1), true, true},  // start beyond the record
      {Side::SENTE, 0, INT32_MAX, with(0, -1), true, true},
      {Side::SENTE, 0, INT32_MIN, with(0, -1), true, false},
      {Side::SENTE, 6, 0, ahead, true, false},
      {Side::GOTE, 0, 0, ahead, true, false},
      {Side::GOTE, 5, 0, ahead, true, true},
      {Side::GOTE, 0, 0, std::vector<int32_t>(5, 10000), true, true},
      {Side::GOTE, 0, 0, std::vector<int32_t>(5, 9999), true, false},
      {Side::GOTE, 0, 0, {}, true, true},
      {Side::ANY, 0, 0, with(3, -500), true, true},
      {Side::ANY, 0, 0, ahead, false, false},
  };
  for (const Case& c : cases) {
    Record r;
    r.values = c.values;
    // Either result flag serves as the result line: even the SENTE rows use the second player's,
    // because the side picks the bound and not the winner.
    r.second_player_won = c.result_line;
    EXPECT_EQ(selected(r, c.side, c.t, c.n), c.expected) << int(c.side) << " " << c.t << " " << c.n;
  }
  // The match is exact, so a capital letter or a trailing space falls through to ANY.
  EXPECT_EQ(parse_side("sente"), Side::SENTE);
  EXPECT_EQ(parse_side("gote"), Side::GOTE);
  EXPECT_EQ(parse_side("Sente"), Side::ANY);
  EXPECT_EQ(parse_side("sente "), Side::ANY);
}

TEST(KifFilter, Arguments) {
  // The whole text must be one number within int32_t; leading blanks and a plus sign are accepted,
  // trailing characters are not. Unlike an evaluation in a record, 2147483648 is refused here and
  // not clamped.
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"0", true, 0},
      {"-300", true, -300},
      {"+7", true, 7},
      {"  12", true, 12},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"abc", false, 0},
      {"12x", false, 0},
      {"1 2", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    int32_t v = -1;
    EXPECT_EQ(parse_argument(c.text, v), c.ok) << c.text;
    // The output is compared on success alone; these cases promise nothing about it after a
    // failure.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// ---- the tool itself, run in a scratch folder ----

#ifdef KIF_FILTER_BINARY

struct ToolResult {
  // Exit code of the shell command, or -1 when it did not exit normally.
  int status;
  std::vector<std::string> lines;  // stdout lines, sorted (listing order is unspecified)
  std::string err;
};

class KifFilterTool : public ::testing::Test {
 protected:
  std::string dir;

  void SetUp() override {
    scratch.emplace("kif_filter_test");
    // An empty path means there is no folder to work in; stopping here keeps the test body from
    // writing elsewhere.
    ASSERT_FALSE(scratch->path.empty());
    dir = scratch->path;
  }
  void TearDown() override { scratch.reset(); }
  std::optional<TestTemp::TempDir> scratch;

  void write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the Shift-JIS bytes and line ends as given. The stream closes on return,
    // so the data is in the file before the tool starts. A subfolder in the name must exist
    // already.
    std::ofstream f(dir + "/" + name, std::ios::binary);
    f << bytes;
  }

  ToolResult invoke(const std::string& args) {
    // The tool works on its current folder, hence the cd. out.txt and err.txt land in that same
    // folder, so their names must not look like records; each run overwrites the previous ones.
    std::string cmd = "cd '" + dir + "' && '" KIF_FILTER_BINARY "' " + args + " >out.txt 2>err.txt";
    int rc = std::system(cmd.c_str());
    ToolResult r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    std::ifstream out(dir + "/out.txt", std::ios::binary), err(dir + "/err.txt", std::ios::binary);
    for (std::string line; std::getline(out, line);) r.lines.push_back(line);
    std::sort(r.lines.begin(), r.lines.end());
    std::stringstream ss;
    ss << err.rdbuf();
    r.err = ss.str();
    return r;
  }
};

// A record with one analysed comment per move; "" leaves a move unanalysed.
std::string record(const std::vector<std::string>& values, const std::string& result, const std::string& eol = "\n") {
  std::string s = "# KIF\x8C\x60\x8E\xAE" + eol + "\x8E\xE8\x90\x94----\x8E\x77\x8E\xE8----" + eol;
  int move = 1;
  for (const std::string& v : values) {
    s += "   " + std::to_string(move++) + " \x82\x56\x98\x5A\x95\xE0(77)   ( 0:01/00:00:01)" + eol;
    // An unanalysed move still writes a double star, which scans as 0, so the value at index i
    // belongs to move i + 1.
    s += v.empty() ? std::string("**") : comment(v);
    s += eol;
  }
  // An empty result leaves out the closing line and so makes an unfinished game.
  if (!result.empty()) s += MADE + std::to_string(values.size()) + "\x8E\xE8\x82\xC5" + result + eol;
  return s;
}

TEST_F(KifFilterTool, SelectsRecordsInFolder) {
  std::vector<std::string> lead(14, "50");
  std::vector<std::string> dip = lead;
  // Index 12 is even, so a first-player win does not refill it and the -1 is still there when
  // values from index 10 on are examined.
  dip[12] = "-1";
  std::vector<std::string> early_dip = lead;
  early_dip[8] = "-1";  // even index: a first-player win does not refill it
  std::vector<std::string> mated = lead;
  // This win by the second player refills even indices: index 10 becomes (50 - 30000) / 2 =
  // -14975. That and the two values set here are at or below -10000, so a SENTE selection does not
  // count them as violations.
  mated[11] = "-" + TSUMI;
  mated[13] = "-12000";

  write("lead.kif", record(lead, SENTE_WINS));
  write("dip.kif", record(dip, SENTE_WINS));
  write("early_dip.kif", record(early_dip, SENTE_WINS));
  write("mated.kif", record(mated, GOTE_WINS));
  write("unfinished.kif", record(lead, ""));
  // These three names test the filter: .kif may stand inside the name, but upper case and other
  // extensions are passed over.
  write("game.kif.bak", record(lead, SENTE_WINS));
  write("game.KIF", record(lead, SENTE_WINS));
  write("notes.txt", record(lead, SENTE_WINS));
  write("crlf.kif", record(lead, SENTE_WINS, "\r\n"));
  std::string no_newline = record(lead, "");
  write("no_newline.kif", no_newline + MADE + GOTE_WINS);
  write("empty.kif", "");
  // With a result but no values there is nothing to violate a bound, so this record is selected in
  // every run below.
  write("no_comments.kif", "header\n" + MADE + SENTE_WINS + "\n");
  // A folder whose name fits must not be listed as a record.
  ASSERT_EQ(mkdir((dir + "/folder.kif").c_str(), 0755), 0);

  ToolResult r = invoke("sente 0 10");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"crlf.kif", "early_dip.kif", "game.kif.bak", "lead.kif", "mated.kif",
                                               "no_comments.kif", "no_newline.kif"}));
  EXPECT_EQ(r.err, "");

  // Start index 0 examines the dip at index 9 as well; a negative start the same.
  for (const char* args : {"sente 0 0", "sente 0 -3"}) {
    r = invoke(args);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"crlf.kif", "game.kif.bak", "lead.kif", "mated.kif", "no_comments.kif",
                                                 "no_newline.kif"}))
        << args;
  }
  // Start beyond every record: everything finished is selected.
  r = invoke("sente 1000 500");
  // The eight are all fitting files except unfinished.kif and empty.kif, which have no result.
  EXPECT_EQ(r.lines.size(), 8u);
  // Gote with a threshold above every ordinary value: only value > 100 would violate.
  r = invoke("gote 100 0");
  EXPECT_EQ(r.lines.size(), 8u);
  // Every record with values has a 50 at index 0, which is above 49.
  r = invoke("gote 49 0");
  EXPECT_EQ(r.lines, (std::vector<std::string>{"no_comments.kif"}));
  // Unknown side word: every finished record.
  r = invoke("both 0 0");
  EXPECT_EQ(r.lines.size(), 8u);
}

TEST_F(KifFilterTool, BothResultsReportUnusual) {
  // Filling turns 100, 0, 300, 0, 500, 0 into 100, 50, 0, 250, 500, 0: the second player's pass
  // clears index 2 before the first player's pass reads it. Nothing falls below 0, so the record
  // is still listed beside the message.
  write("both.kif", record({"100", "", "300", "", "500", ""}, SENTE_WINS) + GOTE_WINS + "\n");
  ToolResult r = invoke("sente 0 0");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lines, (std::vector<std::string>{"both.kif", "unusual error!!"}));
}

TEST_F(KifFilterTool, FilledValuesDecideSelection) {
  // Unanalysed moves are filled from their neighbours: 100, 200, 300, 400, 500, 600.
  write("filled.kif", record({"100", "", "300", "", "500", "600"}, SENTE_WINS));
  // From index 1 on the lowest value is the filled 200, which passes 150 and fails 250. Left at 0,
  // that move would fail both. For GOTE the highest value, 600, is the one that decides.
  EXPECT_EQ(invoke("sente 150 1").lines, (std::vector<std::string>{"filled.kif"}));
  EXPECT_EQ(invoke("sente 250 1").lines, (std::vector<std::string>{}));
  EXPECT_EQ(invoke("gote 600 0").lines, (std::vector<std::string>{"filled.kif"}));
  EXPECT_EQ(invoke("gote 599 0").lines, (std::vector<std::string>{}));
}

TEST_F(KifFilterTool, UsageErrors) {
  // A valid call such as "sente 0 0" would select this record, so empty output shows that a bad
  // argument stops the tool before it prints any name.
  write("lead.kif", record({"5"}, SENTE_WINS));
  for (const char* args : {"", "sente", "sente 0", "sente x 0", "sente 0 1y", "sente 9999999999 0"}) {
    ToolResult r = invoke(args);
    EXPECT_NE(r.status, 0) << args;
    EXPECT_TRUE(r.lines.empty()) << args;
    EXPECT_NE(r.err.find("usage"), std::string::npos) << args;
  }
}

TEST_F(KifFilterTool, UnreadableFolderExitsWithOne) {
  // Root reads any folder: drop to an unprivileged user for the run.
  std::string as_user;
  if (geteuid() == 0) {
    // Without setpriv a root run could still read the folder, and the test would prove nothing.
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "permissions do not apply to root";
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  std::string sub = dir + "/locked";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  write("locked/x.kif", "\x90\xE6\x8E\xE8\x82\xCC\x8F\x9F\x82\xBF\n");
  // The shell enters the folder first and removes the permissions afterwards, since mode 000 would
  // also bar entry. Standard error goes to the same file as the output.
  std::string cmd =
      "cd '" + sub + "' && chmod 000 . && " + as_user + "'" KIF_FILTER_BINARY "' sente 0 0 >../out.txt 2>&1";
  int rc = std::system(cmd.c_str());
  // Permissions come back before the checks, so a failed expectation cannot leave the folder
  // locked.
  chmod(sub.c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  std::ifstream out(dir + "/out.txt");
  // End of file on the first peek means that nothing was written.
  EXPECT_EQ(out.peek(), std::char_traits<char>::eof());
}

#endif

}  // namespace
