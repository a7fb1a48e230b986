// The think driver's answers through a live engine: declaration, resignation
// and the form of the bestmove line.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "play_process.h"

namespace {

// Plays one exchange with a running engine: sends setup line by line, then go, and returns the
// text of the first later line that starts with "bestmove". On a timeout it returns "(none)",
// which matches none of the expressions used below, so a silent engine fails the check.
std::string bestmove_after(PlayTest::Engine& e, const std::string& setup, const std::string& go,
                           int timeout_ms = 20000) {
  // Taken before anything is sent, so the answer to an earlier search in the same engine is not
  // picked up again.
  const size_t from = e.line_count();
  // Splits at newlines: "a\nb" sends "a" (p 0, q 1), then "b" (p 2, q 3). Empty lines are skipped.
  for (size_t p = 0, q; p < setup.size(); p = q + 1) {
    q = setup.find('\n', p);
    if (q == std::string::npos) q = setup.size();
    if (q > p) e.send(setup.substr(p, q - p));
  }
  e.send(go);
  const int i = e.wait_for_prefix("bestmove", timeout_ms, from);
  return i < 0 ? "(none)" : e.snapshot()[size_t(i)].text;
}

TEST(Think, Answers) {
  PlayTest::Engine e;
  ASSERT_TRUE(e.ready());
  struct Case {
    const char* what;
    const char* setup;
    const char* go;
    const char* expected;  // regular expression for the whole line
  };
  // One engine plays all the cases, so the order matters: an option set in one row stays set for
  // the rows after it. The lookahead (?!win) accepts every answer except a declaration.
  const Case cases[] = {
      {"entering-king declaration (CSA 27-point rule)", "position sfen KRRBBGGGG/SS7/9/9/9/9/9/9/8k b 2P 1",
       "go btime 10000 wtime 10000 byoyomi 1000", "bestmove win"},
      {"declaration needs the points", "position sfen KRRBBGGGG/SS7/9/9/9/9/9/9/8k b P 1", "go depth 2",
       "bestmove (?!win).*"},
      {"no declaration without the rule",
       "setoption name EnteringKingRule value NoEnteringKing\nposition sfen KRRBBGGGG/SS7/9/9/9/9/9/9/8k b 2P 1",
       "go depth 2", "bestmove (?!win).*"},
      {"hopeless score resigns", "setoption name ResignValue value 500\nposition sfen 4k4/9/9/9/9/9/9/9/4K4 b r 1",
       "go depth 4", "bestmove resign"},
      {"default ResignValue never resigns",
       "setoption name ResignValue value 99999\nposition sfen 4k4/9/9/9/9/9/9/9/4K4 b r 1", "go depth 4",
       "bestmove 5i[0-9][a-i]( ponder .*)?"},
      {"bestmove with ponder move", "position startpos moves 7g7f", "go depth 5",
       "bestmove [1-9][a-i][1-9][a-i]\\+? ponder [1-9A-Z][a-i*][1-9][a-i]\\+?"},
  };
  for (const Case& c : cases) {
    const std::string got = bestmove_after(e, c.setup, c.go);
    EXPECT_TRUE(std::regex_match(got, std::regex(c.expected))) << c.what << ": " << got;
  }
}

// The count at the end covers the engine's whole output, so a second answer to one of the three
// searches would fail it even though each wait saw a valid line.
TEST(Think, MultiThreadSearchAnswersOnce) {
  PlayTest::Engine e;
  e.send("setoption name Threads value 4");
  ASSERT_TRUE(e.ready());
  for (int i = 0; i < 3; ++i) {
    const std::string got = bestmove_after(e, "position startpos moves 2g2f 8c8d", "go btime 0 wtime 0 byoyomi 300");
    EXPECT_TRUE(std::regex_match(got, std::regex("bestmove [1-9][a-i][1-9][a-i]\\+?( ponder .*)?"))) << got;
  }
  EXPECT_EQ(e.count_prefix("bestmove"), 3);
}

// CPU seconds (user + system) the process has used so far.
double cpu_seconds(pid_t pid) {
  // The command name stands in parentheses and may itself hold spaces or parentheses, so fields
  // are counted from the last ')'.
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::istringstream is(stat.substr(stat.rfind(')') + 2));
  std::string field;
  // The first field read here is number 3, so eleven reads skip 3 to 13 and leave utime (14) and
  // stime (15).
  for (int i = 0; i < 11; ++i) is >> field;  // state ... cmajflt
  long utime = 0, stime = 0;
  is >> utime >> stime;
  // Both values are in clock ticks; at 100 ticks per second, 25 ticks are 0.25 s.
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// A ponder search that reached its depth holds the answer until "ponderhit"
// or "stop": waiting must not keep a core busy (a match on one machine gives
// that core to the opponent).
TEST(Think, FinishedPonderWaitsWithoutSpinning) {
  PlayTest::Engine e;
  e.send("setoption name Threads value 1");
  ASSERT_TRUE(e.ready());
  e.send("position startpos");
  e.send("go ponder depth 1");
  // Gives the depth 1 search time to finish, so that its own work stays out of the measurement.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double before = cpu_seconds(e.pid);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double used = cpu_seconds(e.pid) - before;
  // A busy wait would use close to 2 s here.
  EXPECT_LT(used, 0.1) << "CPU seconds used in 2 s of waiting";
  EXPECT_EQ(e.count_prefix("bestmove"), 0);
  const size_t from = e.line_count();
  e.send("ponderhit");
  EXPECT_GE(e.wait_for_prefix("bestmove", 5000, from), 0);
}

}  // namespace
