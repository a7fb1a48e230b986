// Score text, limits record, identification and file helpers.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "misc.h"
#include "search_limits.h"
#include "usi.h"
#include "usi_process.h"

// Centipawns are v * 100 / 90, cut toward zero: 89 gives 98.9 and prints 98. From 31873 up, the
// mate distance is 31999 - |v|, so 31998 prints 1. The sign is kept even for distance 0, and
// -32000 prints "-0" as well.
TEST(UsiInfo, ScoreToUsi) {
  struct Case {
    int v;
    const char* text;
  } cases[] = {
      {0, "cp 0"},         {1, "cp 1"},         {90, "cp 100"},      {-45, "cp -50"},
      {-1, "cp -1"},       {89, "cp 98"},       {31872, "cp 35413"}, {-31872, "cp -35413"},
      {31873, "mate 126"}, {31998, "mate 1"},   {31999, "mate 0"},   {-31873, "mate -126"},
      {-31997, "mate -2"}, {-31999, "mate -0"}, {-32000, "mate -0"}, {32002, "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(USI::score_to_usi(Value(c.v)), c.text) << c.v;
}

TEST(UsiInfo, DefaultLimitsUseTimeManagementUntilAnyLimitIsSet) {
  Search::LimitsType l;
  EXPECT_TRUE(l.use_time_management());
  EXPECT_EQ(l.max_game_ply, 100000);
  EXPECT_EQ(l.entering_king_rule, 0);
  EXPECT_FALSE(l.silent);
  // Pointers to members let one loop set each field alone, on a fresh record.
  int32_t Search::LimitsType::*fields[] = {&Search::LimitsType::depth, &Search::LimitsType::mate,
                                           &Search::LimitsType::movetime, &Search::LimitsType::infinite};
  for (auto f : fields) {
    Search::LimitsType x;
    x.*f = 1;
    EXPECT_FALSE(x.use_time_management());
  }
  Search::LimitsType n;
  // The low 32 bits of 2^40 are all 0, so a test cut to 32 bits would miss this limit.
  n.nodes = int64_t(1) << 40;  // beyond 32 bits still counts
  EXPECT_FALSE(n.use_time_management());
  Search::LimitsType t;
  t.time[BLACK] = 1000;
  t.byoyomi[WHITE] = 1000;
  // Clocks and pondering are not limits in this sense; time management stays on.
  t.ponder = 1;
  EXPECT_TRUE(t.use_time_management());
}

TEST(UsiInfo, EngineInfoText) {
  EXPECT_EQ(engine_info(), "Tessarine 2016 Late_Vorne KPPT 3.98 64" USI_TEST_ISA "\nid author by ferrowick\n");
}

TEST(UsiInfo, ReadAllLinesDropsCarriageReturnsAndEmptyLines) {
  const UsiTest::ScratchDir dir_scratch;
  const std::string dir = dir_scratch.path;
  {
    // Binary mode keeps the "\r\n" exactly as written.
    std::ofstream f(dir + "/a.txt", std::ios::binary);
    f << "a\r\n\r\nb";
  }
  // Lines are appended to what the vector already holds. The last line counts without a final
  // newline, and a missing file returns 1 and adds nothing.
  std::vector<std::string> lines = {"kept"};
  EXPECT_EQ(read_all_lines(dir + "/a.txt", lines), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"kept", "a", "b"}));
  EXPECT_EQ(read_all_lines(dir + "/missing.txt", lines), 1);
  EXPECT_EQ(lines.size(), 3u);
  {
    std::ofstream f(dir + "/b.txt", std::ios::binary);
    f << "x\r\r\n \n";  // only one carriage return is removed; a blank line is not empty
  }
  std::vector<std::string> b;
  read_all_lines(dir + "/b.txt", b);
  EXPECT_EQ(b, (std::vector<std::string>{"x\r", " "}));
}

TEST(UsiInfo, DebugCountersPrintOnlyWhatWasCounted) {
  std::ostringstream err;
  // The old buffer must go back before err is destroyed, or std::cerr would be left writing to a
  // dead one. Flags and precision are saved because dbg_print changes them.
  std::streambuf* old = std::cerr.rdbuf(err.rdbuf());
  std::ios::fmtflags flags = std::cerr.flags();
  std::streamsize prec = std::cerr.precision();
  dbg_print();
  const std::string none = err.str();
  dbg_hit_on(true);
  dbg_hit_on(false);
  dbg_hit_on(false);
  dbg_print();
  // Cuts off the earlier output, leaving what this one call printed.
  const std::string hits = err.str().substr(none.size());
  dbg_mean_of(3);
  dbg_mean_of(4);
  dbg_print();
  // Printing does not clear the counters, so the hit line appears again ahead of the mean, (3 + 4)
  // / 2 = 3.5.
  const std::string both = err.str().substr(none.size() + hits.size());
  std::cerr.rdbuf(old);
  std::cerr.flags(flags);
  std::cerr.precision(prec);

  EXPECT_EQ(none, "");
  EXPECT_EQ(hits, "Total 3 Hits 1 hit rate (%) 33.333\n");
  // The fixed notation chosen for the hit rate stays on the stream.
  EXPECT_EQ(both, "Total 3 Hits 1 hit rate (%) 33.333\nTotal 2 Mean 3.500\n");
}
