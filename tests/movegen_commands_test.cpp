// The generator commands of the command loop, run through the engine binary:
// "moves", "mated", "perft", "s" and the "test" sub-commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "usi_process.h"

namespace fs = std::filesystem;
using UsiTest::count_lines;
using UsiTest::has_line;
using UsiTest::run_engine;

namespace {

// "test" loads the evaluation first; the build's zero tables do.
std::string eval_setup() {
  // The path is absolute, so the option does not depend on the directory the engine is started in.
  // Only the KPP file is looked for; without it the empty string tells the calling test to skip
  // itself.
  const fs::path eval = fs::current_path() / "eval";
  if (!fs::exists(eval / "KPP_synthesized.bin")) return "";
  return "setoption name EvalDir value " + eval.string() + "\n";
}

TEST(MoveGenCommands, MovesMatedPerft) {
  // The first position has 30 legal moves and 30 replies to each, which gives the 900 nodes below.
  // In the second the king on 1a is checked by a gold on 1b that another gold on 1c protects, so
  // it has no move and perft 1 counts 0 nodes.
  auto r = run_engine(
      "position startpos\nmoves\nmated\nperft 2\n"
      "position sfen 7nk/7pG/8G/9/9/9/9/9/K8 w - 1\nmoves\nmated\nperft 1\nperft -3\nquit\n");
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(has_line(r,
                       "1g1f 2g2f 3g3f 4g4f 5g5f 6g6f 7g7f 8g8f 9g9f 1i1h 9i9h 3i3h 3i4h 7i6h 7i7h 2h1h 2h3h 2h4h "
                       "2h5h 2h6h 2h7h 4i3h 4i4h 4i5h 5i4h 5i5h 5i6h 6i5h 6i6h 6i7h "))
      << r.out;
  // "mated" answers 0 for the starting position and 1 for the mated king. The two checks look only
  // for the presence of these lines, not for their order.
  EXPECT_TRUE(has_line(r, "0"));
  EXPECT_TRUE(has_line(r, "1"));
  EXPECT_TRUE(has_line(r, "nodes = 900 , captures = 0 , checks = 0 , checkmates = 0"));
  EXPECT_TRUE(has_line(r, "nodes = 0 , captures = 0 , checks = 0 , checkmates = 0"));
  // Exactly one header for depth 1 means that the negative depth was not quietly turned into a
  // search of depth 1.
  EXPECT_EQ(count_lines(r, "perft depth = 1"), 1);
  int refused = 0;
  // rfind with position 0 can match only at the start of the line, so it serves as a prefix test.
  // The single line counted is the answer to "perft -3".
  for (auto& l : r.lines) refused += l.rfind("info string", 0) == 0 && l.find("perft") != std::string::npos;
  EXPECT_EQ(refused, 1) << r.out;
}

TEST(MoveGenCommands, GenerationSpeedCommand) {
  auto r = run_engine("position startpos\ns\nquit\n");
  ASSERT_EQ(r.rc, 0);
  EXPECT_TRUE(has_line(r, "Generate Moves Test..")) << r.out;
  bool rate = false;
  const std::string tail = " times per second.";
  // The size test comes first because the subtraction is unsigned and would wrap on a line shorter
  // than the tail. It is strict so that something, the rate itself, must stand before the tail.
  for (auto& l : r.lines) rate |= l.size() > tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0;
  EXPECT_TRUE(rate) << r.out;
  EXPECT_TRUE(has_line(r, "sfen lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1"));
}

TEST(MoveGenCommands, TestSubCommands) {
  const std::string setup = eval_setup();
  if (setup.empty()) GTEST_SKIP() << "run from the build directory (needs its eval tables)";
  // The evaluation directory must be set before the first "test" command, since that is what loads
  // the tables. "test" alone and "test foo" both lead to the help text.
  auto r = run_engine(setup +
                      "test\ntest foo\ntest rp 0\ntest rp 1001\ntest hand\ntest cm\ntest cm 7\n"
                      "position startpos\ntest checks 20\nquit\n");
  ASSERT_EQ(r.rc, 0) << r.out;
  // help, twice
  EXPECT_EQ(count_lines(r, "test unit               // UnitTest"), 2);
  EXPECT_EQ(count_lines(r, "test exambook           // Examine Book"), 2);
  EXPECT_TRUE(has_line(r, "Random Player test , loop_max = 0"));
  EXPECT_TRUE(has_line(r, "Random Player test , loop_max = 1001"));
  EXPECT_TRUE(has_line(r, "..finished."));  // games 0 and 1000 print a dot each
  EXPECT_TRUE(has_line(r, "Test Hand start : is_superior()"));
  EXPECT_TRUE(has_line(r, "Test Hand end."));
  // Depth 5 is what "test cm" uses without an argument; 7 comes from the command.
  EXPECT_TRUE(has_line(r, "Cooperation Mate test , depth = 5"));
  EXPECT_TRUE(has_line(r, "Cooperation Mate test , depth = 7"));
  EXPECT_TRUE(has_line(r, "Generate Checks test , loop_max = 20"));
  for (auto& l : r.lines) {
    // The first text counts only at the start of a line, the other two anywhere in it.
    EXPECT_EQ(l.rfind("error ", 0), std::string::npos) << l;
    EXPECT_EQ(l.find("not found"), std::string::npos) << l;
    EXPECT_EQ(l.find("not checks"), std::string::npos) << l;
  }
  // rp 0 plays nothing: its header is followed directly by "finished."
  for (size_t i = 0; i + 1 < r.lines.size(); ++i)
    if (r.lines[i] == "Random Player test , loop_max = 0") {
      EXPECT_EQ(r.lines[i + 1], "finished.");
    }
}

}  // namespace

namespace {

TEST(MoveGenCommands, RecordReplayAndTimeManagerSimulation) {
  const std::string setup = eval_setup();
  if (setup.empty()) GTEST_SKIP() << "run from the build directory (needs its eval tables)";
  const UsiTest::ScratchDir dir_scratch;
  const std::string dir = dir_scratch.path;
  {
    // The inner scope closes the stream, so the records are fully on disk before the engine reads
    // them.
    std::ofstream f(dir + "/records.sfen");
    // Each line covers a case of its own: a carriage return before the newline, a move that is
    // illegal because its pawn has already left 7g, and a start given as a full sfen instead of
    // "startpos".
    f << "startpos moves 7g7f 3c3d 8h2b+\r\n"
         "startpos moves 7g7f 7g7f\n"
         "sfen lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1 moves 2g2f 8c8d\n";
  }
  // "test records" without a name reads records.sfen, and "d" then shows which position the replay
  // left behind.
  auto r =
      run_engine(setup + "test records\nd\ntest records missing.sfen\ntest timeman\ntest autoplay 0\nquit\n", "", dir);
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(has_line(r, "read records.sfen"));
  // Line numbers count from 1. The text is matched as the engine prints it, spelling included.
  EXPECT_TRUE(has_line(r, "Error at line number = 2 : illigal moves = 7g7f"));
  EXPECT_TRUE(has_line(r, "> startpos moves 7g7f 7g7f"));
  // Only the replay that could open its file ends with "done."; the missing file gives the read
  // error instead. An illegal move in one record does not stop the replay.
  EXPECT_EQ(count_lines(r, "done."), 1);
  // the position of the last line stays set
  EXPECT_TRUE(has_line(r, "sfen lnsgkgsnl/1r5b1/p1ppppppp/1p7/9/7P1/PPPPPPP1P/1B5R1/LNSGKGSNL b - 3")) << r.out;
  EXPECT_TRUE(has_line(r, "read error.."));
  int settings = 0, plies = 0, overs = 0;
  for (auto& l : r.lines) {
    settings += l.rfind("initial setting  time = ", 0) == 0;
    plies += l.rfind("ply = ", 0) == 0;
    overs += l == "ERROR! TIME OVER!";
  }
  EXPECT_EQ(settings, 7);
  // 128 odd plies per scenario unless running out of time ends one early
  EXPECT_LE(plies, 7 * 128);
  // Fewer than 7 * 128 = 896 plies are accepted only if some scenario reported running out of
  // time.
  EXPECT_TRUE(overs > 0 || plies == 7 * 128) << plies;
  EXPECT_TRUE(
      has_line(r, "ply = 1 , minimum = 1880 , optimum = 4617 , maximum = 15880 , used_time = 1000 , remain = 299000"))
      << r.out;
  EXPECT_TRUE(has_line(r, "Auto Play test , loop_max = 0"));
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(MoveGenCommands, BookExaminationAndExtraction) {
  const std::string setup = eval_setup();
  if (setup.empty()) GTEST_SKIP() << "run from the build directory (needs its eval tables)";
  const UsiTest::ScratchDir dir_scratch;
  const std::string dir = dir_scratch.path;
  const std::string start = "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1";
  const std::string after76 = "lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL w - 2";
  fs::create_directory(dir + "/book");
  // The start position's moves carry 0 and the reply after 7g7f carries 500, which separates the
  // balanced O from the unbalanced X below. There is no entry for the position after 2g2f.
  const std::string book = "#TESSARINE-DB2016 1.00\nsfen " + start + "\n7g7f 3c3d 0 32 10\n2g2f 8c8d 0 32 3\nsfen " +
                           after76 + "\n3c3d none 500 32 2\n";
  // The temporary stream is closed at the end of its statement, so each book is complete before
  // the engine starts.
  for (const char* name : {"/book/tessarine_book1.db", "/book/tessarine_book3.db"}) std::ofstream(dir + name) << book;
  std::ofstream(dir + "/book/records2016.sfen")
      << "startpos moves\nstartpos moves 7g7f\nstartpos moves\nstartpos moves 2g2f\nstartpos moves 7g7f 7g7f\n";

  auto r = run_engine(setup + "test exambook\ntest bookcheck black\nquit\n", "", dir);
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(has_line(r, "book examine from book/records2016.sfen to book/records2016new.sfen"));
  // balanced, unbalanced, seen, not in book, illegal move (then the reached position was seen)
  EXPECT_TRUE(has_line(r, "OX_.illegal move : line = 5 , move = 7g7f")) << r.out;
  EXPECT_TRUE(has_line(r, "_.. done!"));
  // Only the record marked O is written out.
  EXPECT_EQ(UsiTest::slurp(dir + "/book/records2016new.sfen"), "startpos moves \n");
  EXPECT_TRUE(has_line(r, "turn = black"));
  EXPECT_TRUE(has_line(r, "..done , write to book_records.sfen"));
  EXPECT_EQ(UsiTest::slurp(dir + "/book_records.sfen"), "startpos moves 7g7f 3c3d\n");

  // The directory is reused, so book_records.sfen from the run above already exists when this one
  // starts. The 2g2f record stops after one move because the book has nothing beyond it.
  r = run_engine(setup + "test bookcheck\nquit\n", "", dir);
  EXPECT_EQ(UsiTest::slurp(dir + "/book_records.sfen"),
            "startpos moves 7g7f 3c3d\nstartpos moves 7g7f 3c3d\nstartpos moves 2g2f\n");
  fs::remove_all(dir);
}

}  // namespace

#include <cstdint>
#include <iostream>
#include <vector>

#include "eval_merge.h"

namespace {

// Writes the bare elements in the machine's byte order, without a header. Callers name T
// explicitly because it cannot be deduced from a braced list.
template <typename T>
void write_values(const std::string& path, const std::vector<T>& v) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(T)));
}
// The division drops an incomplete element at the end. Copying bytes into a vector of T avoids
// reading T through a char buffer that may not be aligned for it.
template <typename T>
std::vector<T> read_values(const std::string& path) {
  std::string s = UsiTest::slurp(path);
  std::vector<T> v(s.size() / sizeof(T));
  std::copy(s.data(), s.data() + v.size() * sizeof(T), reinterpret_cast<char*>(v.data()));
  return v;
}

// The blend on tiny tables of the same element types as the real files.
TEST(MoveGenCommands, EvalMergeBlendsElementwise) {
  const UsiTest::ScratchDir d_scratch;
  const std::string d = d_scratch.path;
  for (const char* sub : {"/a", "/b", "/out"}) fs::create_directory(d + sub);
  write_values<int32_t>(d + "/a/KK_synthesized.bin", {100, -7, 3, 0});
  write_values<int32_t>(d + "/b/KK_synthesized.bin", {0, 8, -3, 5});
  write_values<int32_t>(d + "/a/KKP_synthesized.bin", {1000, 1});
  write_values<int32_t>(d + "/b/KKP_synthesized.bin", {-1000, 2});
  write_values<int16_t>(d + "/a/KPP_synthesized.bin", {32767, -32768, 5, 1});
  write_values<int16_t>(d + "/b/KPP_synthesized.bin", {32767, 0, -5, 2});
  // The sizes are in bytes: four int32 make 16, two int32 make 8 and four int16 make 8. They must
  // follow the tables written above.
  const EvalMerge::Layout tiny = {16, 8, 8};

  std::ostringstream out;
  // merge reports on std::cout, so its buffer is swapped for the call. It has to be put back
  // before the string stream goes away, or std::cout would write into a destroyed buffer.
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  // One input folder ends in a slash and the others do not; both forms must work.
  EvalMerge::merge(d + "/a", d + "/b/", d + "/out", 50, tiny);
  std::cout.rdbuf(old);
  EXPECT_EQ(out.str(), "..done\n");
  // Halves lose their fraction: (-7 + 8) / 2 = 0.5 gives 0 and (0 + 5) / 2 = 2.5 gives 2.
  EXPECT_EQ(read_values<int32_t>(d + "/out/KK_synthesized.bin"), (std::vector<int32_t>{50, 0, 0, 2}));
  EXPECT_EQ(read_values<int32_t>(d + "/out/KKP_synthesized.bin"), (std::vector<int32_t>{0, 1}));
  // 32767 blended with itself must stay 32767, though the sum of the two does not fit in int16_t.
  EXPECT_EQ(read_values<int16_t>(d + "/out/KPP_synthesized.bin"), (std::vector<int16_t>{32767, -16384, 0, 1}));

  // 100 % gives the first set, 0 % the second
  old = std::cout.rdbuf(out.rdbuf());
  EvalMerge::merge(d + "/a", d + "/b", d + "/out", 100, tiny);
  std::cout.rdbuf(old);
  // The comparison includes the length, so the files of the previous merge must have been
  // replaced, not appended to.
  EXPECT_EQ(read_values<int32_t>(d + "/out/KK_synthesized.bin"), (std::vector<int32_t>{100, -7, 3, 0}));
  old = std::cout.rdbuf(out.rdbuf());
  EvalMerge::merge(d + "/a", d + "/b", d + "/out", 0, tiny);
  std::cout.rdbuf(old);
  EXPECT_EQ(read_values<int16_t>(d + "/out/KPP_synthesized.bin"), (std::vector<int16_t>{32767, 0, -5, 2}));

  // an output directory that does not exist
  std::ostringstream err;
  old = std::cout.rdbuf(err.rdbuf());
  EvalMerge::merge(d + "/a", d + "/b", d + "/missing/dir", 50, tiny);
  std::cout.rdbuf(old);
  // The error appears once although there are three tables, and "..done" follows even then, so
  // that line alone does not prove success.
  EXPECT_EQ(err.str(), "ERROR! : write error.\n..done\n");
  fs::remove_all(d);
}

}  // namespace
