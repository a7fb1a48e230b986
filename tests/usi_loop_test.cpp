// The command loop driven through the real engine binary.

#include <gtest/gtest.h>

#include <fstream>

#include "usi_process.h"

using namespace UsiTest;

namespace {

// The reply is compared as one whole string, so a changed option name, default, range or position
// in the list has to be mirrored here. The name line takes its last part from a macro chosen when
// this test is compiled: "64" joins "AVX2" or "SSE42" without a blank. Test and engine must
// therefore be built for the same instruction set, or each comparison with this text fails.
const char* const USI_REPLY =
    "id name Tessarine 2016 Late_Vorne KPPT 3.98 64" USI_TEST_ISA
    "\n"
    "id author by ferrowick\n"
    "option name Threads type spin default 4 min 1 max 128\n"
    "option name Hash type spin default 16 min 1 max 1048576\n"
    "option name MultiPV type spin default 1 min 1 max 800\n"
    "option name WriteDebugLog type check default false\n"
    "option name NetworkDelay type spin default 120 min 0 max 10000\n"
    "option name NetworkDelay2 type spin default 1120 min 0 max 10000\n"
    "option name MinimumThinkingTime type spin default 2000 min 1000 max 100000\n"
    "option name MaxMovesToDraw type spin default 0 min 0 max 100000\n"
    "option name Contempt type spin default 0 min -30000 max 30000\n"
    "option name EnteringKingRule type combo default CSARule27 var NoEnteringKing var CSARule24 var CSARule27 var "
    "TryRule\n"
    "option name EvalDir type string default eval\n"
    "option name QuantumBook type check default false\n"
    "option name BookMoves type spin default 16 min 0 max 10000\n"
    "option name PvInterval type spin default 300 min 0 max 100000\n"
    "option name BookFile type combo default standard_book.db var no_book var standard_book.db var "
    "tessarine_book1.db var tessarine_book2.db var tessarine_book3.db var tessarine_book4.db var user_book1.db var "
    "user_book2.db var user_book3.db\n"
    "option name BookEvalDiff type spin default 30 min 0 max 99999\n"
    "option name BookEvalBlackLimit type spin default 0 min -99999 max 99999\n"
    "option name BookEvalWhiteLimit type spin default -140 min -99999 max 99999\n"
    "option name BookDepthLimit type spin default 16 min 0 max 99999\n"
    "option name BookOnTheFly type check default false\n"
    "option name ResignValue type spin default 99999 min 0 max 99999\n"
    "option name nodestime type spin default 0 min 0 max 99999\n"
    "option name Param1 type spin default 0 min 0 max 100000\n"
    "option name Param2 type spin default 0 min 0 max 100000\n"
    "option name EvalSaveDir type string default evalsave\n"
    "option name EvalShare type check default true\n"
    "usiok\n";

}  // namespace

TEST(UsiLoop, ArgumentCommandsPrintIdentificationAndOptionsInOrder) {
  // A comma standing alone separates two commands given as arguments. Were stdin read as well, its
  // "usi" would print the reply a second time and break the exact match.
  EngineRun r = run_engine("usi\n", "usi , quit");  // stdin is never read
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, USI_REPLY);
}

TEST(UsiLoop, EndOfInputEndsTheProgramCleanly) {
  EngineRun r = run_engine("   usi\n");  // leading blanks are skipped, no quit needed
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, USI_REPLY);
  // With no input at all, the loop meets end of input at once and must still exit with code 0.
  EXPECT_EQ(run_engine("").rc, 0);
}

TEST(UsiLoop, CommandsAfterQuitAreNeverRun) {
  // The quit among the arguments has to discard both the argument command behind it and the lines
  // waiting on stdin. The uppercase USI in front is not the usi command; it falls through to the
  // option lookup, and its single error line proves that commands before quit did run.
  EngineRun r = run_engine("quit\nusi\n", "USI , quit , usi");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "No such option: USI\n");
}

TEST(UsiLoop, RepliesOfOptionCommands) {
  // A first word that is no command is looked up as an option name without regard to case, and the
  // reply uses the registered spelling: "MULTIPV 3 4" answers for MultiPV and ignores the 4. By
  // contrast, setoption wants the exact spelling, so "threads" fails. The shorthand reply echoes
  // the typed word and not the stored value, which is why "abc" appears for a numeric option.
  struct Case {
    const char* input;
    const char* reply;  // whole output
  } cases[] = {
      {"hash 256\n", "Options[Hash] = 256\n"},
      {"hash abc\n", "Options[Hash] = abc\n"},
      {"MULTIPV 3 4\n", "Options[MultiPV] = 3\n"},
      {"nodestime\n", "Options[nodestime] = \n"},
      {"USI\n", "No such option: USI\n"},
      {"usi_ok\n", "No such option: usi_ok\n"},
      {"setoption name threads value 2\n", "Error! : No such option: threads\n"},
      {"setoption name Book File value x\n", "Error! : No such option: Book File\n"},
      {"setoption name USI_Ponder value true\nsetoption name USI_Hash value 1\n", ""},
      {"setoption name MultiPV value 3\nsetoption name Threads value 1\nsetoption name Hash value 0\n", ""},
      {"usinewgame\nuser\ngameover win\nstop\nponderhit\n\n   \n", ""},
  };
  for (const auto& c : cases) {
    // A new process for each row keeps a setting made by one row from reaching the next.
    EngineRun r = run_engine(c.input);
    EXPECT_EQ(r.rc, 0) << c.input;
    EXPECT_EQ(r.out, c.reply) << c.input;
  }
}

TEST(UsiLoop, SetOptionNeverChangesTheAdvertisedDefault) {
  EngineRun r = run_engine("setoption name MultiPV value 3\nsetoption name EvalDir value a b\nusi\n");
  // MultiPV must still be listed with default 1 and EvalDir with default eval, although both now
  // hold other values.
  EXPECT_EQ(r.out, USI_REPLY);
}

TEST(UsiLoop, CommandFileWithCrLfLinesThenStdin) {
  const UsiTest::ScratchDir dir_scratch;
  const std::string dir = dir_scratch.path;
  {
    // Binary mode writes the carriage returns exactly as given.
    std::ofstream f(dir + "/cmds.txt", std::ios::binary);
    // The empty CRLF line must print nothing, and "USI" must lose its carriage return, which would
    // otherwise show up at the end of the error reply.
    f << "hash 32\r\n\r\nUSI\r\n";
  }
  // The relative file name works because the engine is started inside dir. Commands from the file
  // come before those on stdin, so nodestime answers last.
  EngineRun r = run_engine("nodestime 5\n", "file cmds.txt", dir);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "Options[Hash] = 32\nNo such option: USI\nOptions[nodestime] = 5\n");

  // An unreadable command file queues nothing.
  r = run_engine("USI\n", "file no_such_file.txt", dir);
  EXPECT_EQ(r.out, "No such option: USI\n");
}

TEST(UsiLoop, CommaArgumentsSplitCommandsOnlyWhenAlone) {
  // The shell turns the quoted part into one argument with blanks around the word, and those
  // blanks must be dropped before the lookup. The comma in "nodestime,3" touches other text, so it
  // stays part of the name.
  EngineRun r = run_engine("", "hash 64 , ' multipv ' 2 , nodestime,3");
  EXPECT_EQ(r.out, "Options[Hash] = 64\nOptions[MultiPV] = 2\nNo such option: nodestime,3\n");
}

TEST(UsiLoop, LogWritesTranscriptWithDirectionPrefixes) {
  const UsiTest::ScratchDir dir_scratch;
  const std::string dir = dir_scratch.path;
  EngineRun r = run_engine("log\nusi\nUSI\n", "", dir);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, std::string("start logger\n") + USI_REPLY + "No such option: USI\nend logger\n");

  std::vector<std::string> log = split_lines(slurp(dir + "/io_log.txt"));
  // The transcript has no ">> log" entry, because that command was read before the log was opened.
  std::vector<std::string> want = {"<< start logger", ">> usi"};
  for (const auto& l : split_lines(USI_REPLY)) want.push_back("<< " + l);
  want.push_back(">> USI");
  want.push_back("<< No such option: USI");
  want.push_back("<< end logger");
  EXPECT_EQ(log, want);
}

TEST(UsiLoop, DebugLogOptionStartsOnceAndStopsWithAFreshFileLater) {
  const UsiTest::ScratchDir dir_scratch;
  const std::string dir = dir_scratch.path;
  // The value "yes" is refused by a check option, so logging starts at the first "true", and the
  // repeated "true" prints no second start line. Since "hash 30" comes while logging is off, it
  // reaches the console but not the file.
  EngineRun r = run_engine(
      "setoption name WriteDebugLog value yes\n"
      "setoption name WriteDebugLog value true\n"
      "setoption name WriteDebugLog value true\n"
      "hash 20\n"
      "setoption name WriteDebugLog value false\n"
      "hash 30\n"
      "log\n"
      "hash 40\n",
      "", dir);
  EXPECT_EQ(r.out,
            "start logger\nOptions[Hash] = 20\nend logger\nOptions[Hash] = 30\n"
            "start logger\nOptions[Hash] = 40\nend logger\n");
  // The second start truncated the file.
  EXPECT_EQ(slurp(dir + "/io_log.txt"), "<< start logger\n>> hash 40\n<< Options[Hash] = 40\n<< end logger\n");
}

TEST(UsiLoop, BadInputNeverStopsTheLoop) {
  std::string input;
  const char bin[] = "\x01\x02\xff\xfe\x7f binary\x00zero\n";
  // The explicit length keeps the zero byte in the middle; a string built from the pointer alone
  // would end there. The subtraction removes just the terminator.
  input += std::string(bin, sizeof bin - 1);
  input += std::string(1000000, ' ') + "\n";
  input += std::string(200000, 'x') + "\n";
  input += "hash " + std::string(100000, '9') + "\n";
  input += "setoption\nsetoption name\nsetoption value\nsetoption name Hash value\n";
  input += "setoption name Threads value 99999999999999999999\nsetoption name Hash value -5\n";
  input += "\t\r\n\r\n";
  input += "usi\n";
  EngineRun r = run_engine(input);
  EXPECT_EQ(r.rc, 0);
  // One usiok shows that the loop survived all the lines before "usi" and answered it once.
  EXPECT_EQ(count_lines(r, "usiok"), 1);
  // The line ends in a blank because the missing option name is printed as empty text, and
  // has_line compares whole lines.
  EXPECT_TRUE(has_line(r, "Error! : No such option: "));
}

TEST(UsiLoop, UnopenableLogLeavesTheConsoleWorking) {
  const UsiTest::ScratchDir dir_scratch;
  const std::string dir = dir_scratch.path;
  // A directory blocks the open even for a user whom file permissions would not stop.
  ASSERT_EQ(std::system(("mkdir '" + dir + "/io_log.txt'").c_str()), 0);  // a directory cannot be opened as a file
  EngineRun r = run_engine("log\nusi\nhash 20\n", "", dir);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, std::string("start logger\n") + USI_REPLY + "Options[Hash] = 20\nend logger\n");
}
