// isready / position / diagnostics through the engine binary.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "play_process.h"
#include "usi_process.h"
#include "test_positions.h"

using namespace UsiTest;

namespace {

// The build directory holds the generated default evaluation next to the binary.
std::string eval_dir() {
  // Everything from the last slash on is replaced: "/b/engine" gives "/b/eval". ENGINE_BINARY must
  // therefore contain a slash, since without one the whole name would be kept as the directory.
  std::string bin = ENGINE_BINARY;
  return bin.substr(0, bin.rfind('/')) + "/eval";
}

// Both commands end in a newline so that a test can append its own directly. Neither adds an
// output line the tests count, which is why index 0 is the first "readyok".
std::string preamble() {
  return "setoption name EvalDir value " + eval_dir() + "\nsetoption name BookFile value no_book\n";
}

}  // namespace

TEST(UsiSession, IsReadyLoadsOnceSetsStartposAndAnswersEveryTime) {
  EngineRun r = run_engine(preamble() +
                           "isready\nkey\nposition startpos moves 7g7f\nkey\nisready\nkey\n"
                           "position startpos\nkey\n");
  ASSERT_EQ(r.rc, 0) << r.out;
  // Two "readyok" and four keys, in command order: the position commands print nothing when they
  // succeed.
  ASSERT_EQ(r.lines.size(), 6u) << r.out;
  EXPECT_EQ(r.lines[0], "readyok");
  EXPECT_EQ(r.lines[3], "readyok");
  EXPECT_EQ(r.lines[1], r.lines[4]);  // isready sets the starting position
  EXPECT_EQ(r.lines[1], r.lines[5]);
  // The key has to react to a move, otherwise the equalities above would also hold for a constant
  // key.
  EXPECT_NE(r.lines[1], r.lines[2]);
  EXPECT_EQ(r.lines[1].find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Each position command is followed by "key", so the output is "readyok", five keys, then an error
// line and a key for each of the two refused commands.
TEST(UsiSession, PositionVariantsAgreeAndBadInputKeepsThePosition) {
  const std::string hirate = "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1";
  EngineRun r = run_engine(preamble() + "isready\n" +
                           "position startpos moves 7g7f\nkey\n"
                           "position startpos moves 7g7f 7g7f 2g2f\nkey\n"
                           "position sfen " +
                           hirate +
                           " moves 7g7f\nkey\n"
                           "sfen " +
                           hirate +
                           " moves 7g7f\nkey\n"
                           "position " +
                           hirate +
                           " moves 7g7f 3c3d\nkey\n"
                           "position sfen 4k4/9/9/9/9/9/9/9/3KK4 b - 1\nkey\n"
                           "position\nkey\n");
  ASSERT_EQ(r.rc, 0) << r.out;
  ASSERT_EQ(r.lines.size(), 10u) << r.out;
  // Index 2 is the list with 7g7f twice. After the first one 7g is empty, so the repeat is illegal
  // and the rest of the list leaves the one-move position as it was. Indexes 3 and 4 reach that
  // position through a spelled-out sfen.
  for (int i : {2, 3, 4}) EXPECT_EQ(r.lines[i], r.lines[1]) << i;
  EXPECT_NE(r.lines[5], r.lines[1]);
  // The refused sfen has two black kings and none for White; index 8 answers a "position" with no
  // arguments. In both cases the next key still equals index 5, the last accepted position.
  EXPECT_EQ(r.lines[6].rfind("info string Error! ", 0), 0u) << r.lines[6];
  EXPECT_EQ(r.lines[7], r.lines[5]);
  EXPECT_EQ(r.lines[8].rfind("info string Error! ", 0), 0u) << r.lines[8];
  EXPECT_EQ(r.lines[9], r.lines[5]);
}

// After a refused position "go" answers at once with an error line and
// "resign" (never a move of the position before), until a position is set.
TEST(UsiSession, RefusedPositionIsNeverSearched) {
  const std::string refused = "info string Error! no search: the last position command was refused.";
  PlayTest::Engine e;
  ASSERT_TRUE(e.ready());
  // The steps share one engine, so their order matters: a refusal lasts until a later step sets a
  // position. The first bad sfen lists ten ranks, the second has ten pieces in its last rank.
  struct Step {
    const char* command;  // "" sends only the go
    const char* go;
    bool searched;
  } steps[] = {
      {"position startpos moves 7g7f", "go depth 1", true},
      {"position sfen 9/9/9/9/9/9/9/9/4K4/4k4 b - 1", "go depth 3", false},
      {"", "go ponder btime 0 wtime 0 byoyomi 100", false},
      {"isready", "go depth 1", false},  // "isready" sets no position of the GUI's
      {"position startpos", "go depth 1", true},
      {"position sfen lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNLL b - 1", "go depth 1", false},
      {"matsuri", "go depth 1", true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.command) + " / " + s.go);
    if (*s.command) e.send(s.command);
    // Taken before "go", so the wait below cannot match the "bestmove" of an earlier step.
    const size_t from = e.line_count();
    e.send(s.go);
    const int best = e.wait_for_prefix("bestmove", 20000, from);
    ASSERT_GE(best, 0);
    const auto lines = e.snapshot();
    // No waiting is needed here: the error line comes before "bestmove", which has already
    // arrived.
    const int error = e.wait_for_line(refused, 0, from);
    if (s.searched) {
      EXPECT_NE(lines[size_t(best)].text, "bestmove resign");
      EXPECT_LT(error, 0);
    } else {
      EXPECT_EQ(lines[size_t(best)].text, "bestmove resign");
      // The error must sit directly before "bestmove", so no search output may appear between the
      // two.
      EXPECT_EQ(error, best - 1);
    }
  }
  e.send("quit");
  EXPECT_EQ(e.wait_exit(10000), 0);
}

// A mate problem as a GUI sends it: the attacker has no king.
TEST(UsiSession, MateProblemWithoutTheAttackersKing) {
  PlayTest::Engine e;
  ASSERT_TRUE(e.ready());
  for (const char* go : {"go mate 5", "go mate infinite", "go depth 3", "go btime 0 wtime 0 byoyomi 100"}) {
    SCOPED_TRACE(go);
    const size_t from = e.line_count();
    // The gold dropped on 1b is guarded by the pawn on 1c and covers 2a and 2b, so the king on 1a
    // is mated at once. Every form of "go" must find this one move.
    e.send("position sfen 8k/9/8P/9/9/9/9/9/9 b G 1");
    e.send(go);
    // "go mate" answers with the mate solver's line, the other forms with a move.
    const bool mate = std::string(go).rfind("go mate", 0) == 0;
    const int best = e.wait_for_prefix(mate ? "checkmate" : "bestmove", 20000, from);
    ASSERT_GE(best, 0);
    const std::string text = e.snapshot()[size_t(best)].text;
    // "bestmove G*1b" is 13 characters long, so a ponder move after it is ignored. The "checkmate"
    // line is compared whole, so a longer mating line fails.
    EXPECT_EQ(mate ? text : text.substr(0, 13), mate ? "checkmate G*1b" : "bestmove G*1b");
  }
  e.send("quit");
  EXPECT_EQ(e.wait_exit(10000), 0);
  EXPECT_EQ(e.sanitizer_report(), "");
}

// "no_book" stops book moves from the next search on, before any isready;
// choosing the book again reads it again at isready.
TEST(UsiSession, NoBookEndsBookMovesAtTheNextSearch) {
  const ScratchDir d;
  ASSERT_EQ(std::system(("mkdir -p '" + d.path + "/book'").c_str()), 0);
  {
    // The inner block closes the stream, so the book is completely written before the engine
    // starts.
    std::ofstream f(d.file("book/user_book1.db"));
    f << "#TESSARINE-DB2016 1.00\n"
      << "sfen lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1\n"
      << "9g9f 1c1d 0 32 1\n";
  }
  PlayTest::Engine e({}, d.path);
  e.send("setoption name EvalDir value " + eval_dir());
  e.send("setoption name BookFile value user_book1.db");
  e.send("setoption name BookDepthLimit value 0");
  e.send("isready");
  ASSERT_GE(e.wait_for_line("readyok", 60000), 0);
  // Built from the entry above: 0 and 32 come back as score and depth, and 1c1d as the expected
  // reply.
  const std::string book_line = "info pv 9g9f 1c1d (100.00%) score cp 0 depth 32 multipv 1";
  // Each step builds on the options left by the one before. "isready" appears twice with opposite
  // results: first while no_book is chosen, then after the file has been selected again.
  struct Step {
    const char* command;  // sent before the search
    bool book;            // answered from the book
  } steps[] = {
      {"setoption name BookMoves value 16", true},
      {"setoption name BookFile value no_book", false},
      {"isready", false},
      {"setoption name BookFile value user_book1.db", false},  // not read before isready
      {"isready", true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    e.send(s.command);
    const size_t from = e.line_count();
    e.send("position startpos");
    e.send("go depth 1");
    const int best = e.wait_for_prefix("bestmove", 20000, from);
    ASSERT_GE(best, 0);
    EXPECT_EQ(e.wait_for_line(book_line, 0, from) >= 0, s.book);
    // Without the book the move is left unchecked, because a real search may choose 9g9f as well.
    if (s.book) {
      EXPECT_EQ(e.snapshot()[size_t(best)].text, "bestmove 9g9f ponder 1c1d");
    }
  }
  e.send("quit");
  EXPECT_EQ(e.wait_exit(10000), 0);
}

// A move number near the int range is clamped and searched normally (no
// game-length draw here): the lines of the search go beyond the root.
TEST(UsiSession, HugeMoveNumberIsSearched) {
  PlayTest::Engine e;
  e.send("setoption name MaxMovesToDraw value 0");
  ASSERT_TRUE(e.ready());
  // This number is 47 below the largest 32-bit int, so counting on from it unclamped could soon
  // overflow.
  e.send("position sfen lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 2147483600");
  e.send("d");
  e.send("go depth 3");
  const int best = e.wait_for_prefix("bestmove", 20000);
  ASSERT_GE(best, 0);
  // "d" prints the position with its move number, which shows the clamp: 2147483600 has become
  // 1000000.
  EXPECT_GE(e.wait_for_line("sfen lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1000000", 0), 0);
  const std::string answer = e.snapshot()[size_t(best)].text;
  // A ponder move exists only if the best line holds a second move, so it shows that the search
  // went past the root.
  EXPECT_NE(answer.find(" ponder "), std::string::npos) << answer;
  e.send("quit");
  EXPECT_EQ(e.wait_exit(10000), 0);
  EXPECT_EQ(e.sanitizer_report(), "");
}

TEST(UsiSession, DiagnosticCommands) {
  EngineRun r = run_engine(preamble() +
                           "isready\nmated\nmoves\n"
                           "position sfen 8k/9/9/9/9/9/4p4/4g4/4K4 b - 1\nmated\nmoves\n"
                           "matsuri\nd\n");
  ASSERT_EQ(r.rc, 0) << r.out;
  ASSERT_GE(r.lines.size(), 6u) << r.out;
  EXPECT_EQ(r.lines[1], "0");
  // All 30 legal moves of the starting position, compared as one string: a change in generation
  // order or the trailing blank fails too.
  EXPECT_EQ(r.lines[2],
            "1g1f 2g2f 3g3f 4g4f 5g5f 6g6f 7g7f 8g8f 9g9f 1i1h 9i9h 3i3h 3i4h 7i6h 7i7h 2h1h 2h3h 2h4h 2h5h "
            "2h6h 2h7h 4i3h 4i4h 4i5h 5i4h 5i5h 5i6h 6i5h 6i6h 6i7h ");
  // The gold on 5h is guarded by the pawn on 5g and covers 4h, 6h, 4i and 6i, so the king on 5i is
  // mated and "moves" prints an empty line.
  EXPECT_EQ(r.lines[3], "1");
  EXPECT_EQ(r.lines[4], "");
  EXPECT_TRUE(has_line(r, std::string("sfen ") + TestPositions::MATSURI_SFEN)) << r.out;
}

TEST(UsiSession, LogDuringASearchKeepsEveryLinePrefixed) {
  const UsiTest::ScratchDir dir_scratch;
  const std::string dir = dir_scratch.path;
  // The commands after "go" can arrive while the search is still printing, so two sources may
  // write to the log at once.
  EngineRun r = run_engine(preamble() + "log\nisready\nposition startpos\ngo depth 5\nusi\nisready\nUSI\n", "", dir);
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(count_lines(r, "readyok"), 2) << r.out;
  // Only the lower-case "usi" is answered; "USI" must not add a second "usiok".
  EXPECT_EQ(count_lines(r, "usiok"), 1);
  std::vector<std::string> log = split_lines(slurp(dir + "/io_log.txt"));
  ASSERT_FALSE(log.empty());
  int best = 0;
  for (const auto& l : log) {
    EXPECT_TRUE(l.rfind(">> ", 0) == 0 || l.rfind("<< ", 0) == 0) << l;
    // Adds 1 for each line that starts with the prefixed "bestmove", so one merged into another
    // line is not counted.
    best += l.rfind("<< bestmove ", 0) == 0;
  }
  EXPECT_EQ(best, 1);
  EXPECT_EQ(log.back(), "<< end logger");
}

TEST(UsiSession, ArgumentCommandsRunWithoutReadingStdin) {
  EngineRun r = run_engine("usi\n", "setoption name EvalDir value '" + eval_dir() +
                                        "' , setoption name BookFile value no_book , usi , isready , quit");
  ASSERT_EQ(r.rc, 0);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.front(), "id name Tessarine 2016 Late_Vorne KPPT 3.98 64" USI_TEST_ISA);
  EXPECT_EQ(count_lines(r, "usiok"), 1);  // the usi on stdin is never read
  EXPECT_EQ(r.lines.back(), "readyok");
}

TEST(UsiSession, PoolAndTableSizesAreLockedDuringASearch) {
  // "go infinite" keeps the search running until "stop", so the three settings in between are sure
  // to arrive during it.
  EngineRun r = run_engine(preamble() +
                           "isready\nposition startpos\ngo infinite\n"
                           "setoption name Hash value 32\nthreads 2\nsetoption name MultiPV value 2\nstop\n");
  ASSERT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(has_line(r, "info string Error! : Hash can not be changed during a search")) << r.out;
  // The short form "threads 2" is refused under the option's full name, just like a "setoption".
  EXPECT_TRUE(has_line(r, "info string Error! : Threads can not be changed during a search")) << r.out;
  // MultiPV is not locked, so changing it during the search must bring no such error.
  EXPECT_EQ(count_lines(r, "info string Error! : MultiPV can not be changed during a search"), 0);
  // The refused changes must not disturb the search: "stop" still ends it with a move as the last
  // line.
  EXPECT_EQ(r.lines.back().rfind("bestmove ", 0), 0u);
}
