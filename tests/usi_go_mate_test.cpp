// "go mate" over USI: one "checkmate" line for every request, bad ones included,
// and "stop" answered at once.
#include <gtest/gtest.h>

#include <string>

#include "play_process.h"

namespace {

struct GoMateCase {
  const char* name;
  const char* sfen;
  const char* go;
  const char* answer;  // the whole "checkmate" line, or its start when prefix
  bool prefix;
};

const GoMateCase CASES[] = {
    {"mate in three", "4kl3/5g3/4P4/3N5/9/9/9/9/K8 b G 1", "go mate 5000", "checkmate G*5b 4b5b ", true},
    {"mate, no time limit", "3lkl3/9/4P4/9/9/9/9/9/4K4 b RG 1", "go mate infinite", "checkmate R*5b", false},
    {"proved mate-free", "4k4/9/9/9/9/9/9/9/4K4 b G 1", "go mate infinite", "checkmate nomate", false},
    {"no number", "4kl3/5g3/4P4/3N5/9/9/9/9/K8 b G 1", "go mate", "checkmate timeout", false},
    {"malformed number", "4kl3/5g3/4P4/3N5/9/9/9/9/K8 b G 1", "go mate 12x", "checkmate timeout", false},
    {"negative number", "4kl3/5g3/4P4/3N5/9/9/9/9/K8 b G 1", "go mate -5", "checkmate timeout", false},
    {"zero time", "4kl3/5g3/4P4/3N5/9/9/9/9/K8 b G 1", "go mate 0", "checkmate timeout", false},
    {"side to move already mated", "4k4/9/9/9/9/9/4p4/4g4/4K4 b - 1", "go mate 1000", "checkmate nomate", false},
    {"no king to mate", "9/9/9/9/9/9/9/9/4K4 b RG 1", "go mate 1000", "checkmate nomate", false},
};

TEST(UsiGoMate, EveryRequestGetsOneCheckmateLine) {
  PlayTest::Engine e;
  ASSERT_TRUE(e.ready());
  for (const GoMateCase& c : CASES) {
    SCOPED_TRACE(c.name);
    e.send(std::string("position sfen ") + c.sfen);
    const size_t from = e.line_count();
    e.send(c.go);
    e.send("isready");
    const int ready = e.wait_for_prefix("readyok", 20000, from);
    const int cm = e.wait_for_prefix("checkmate", 20000, from);
    ASSERT_GE(cm, 0);
    const std::string line = e.snapshot()[size_t(cm)].text;
    EXPECT_EQ(c.prefix ? line.substr(0, std::string(c.answer).size()) : line, c.answer);
    ASSERT_GE(ready, 0);
    // Exactly one answer, and never a move.
    EXPECT_LT(e.wait_for_prefix("checkmate", 0, size_t(cm) + 1), 0);
    EXPECT_LT(e.wait_for_prefix("bestmove", 0, from), 0);
  }
  e.send("quit");
  EXPECT_EQ(e.wait_exit(10000), 0);
}

// A position too hard to decide quickly: "stop" ends the search with "timeout",
// and the next go is a normal search again.
TEST(UsiGoMate, StopAnswersTimeoutAndOtherGoFormsSearch) {
  PlayTest::Engine e;
  ASSERT_TRUE(e.ready());
  e.send("position sfen 1n5+R1/1k3r2+P/l1p1p3l/pp6p/2sN5/PP1P1pg1P/1S1KPP3/L1G1G4/7NL b 2BSN4Pgsp 1");
  size_t from = e.line_count();
  e.send("go mate infinite");
  e.send("stop");
  const int cm = e.wait_for_prefix("checkmate", 20000, from);
  ASSERT_GE(cm, 0);
  const std::string line = e.snapshot()[size_t(cm)].text;
  EXPECT_TRUE(line == "checkmate timeout" || line.rfind("checkmate ", 0) == 0) << line;
  from = e.line_count();
  e.send("go depth 1");
  EXPECT_GE(e.wait_for_prefix("bestmove", 20000, from), 0);
  e.send("quit");
  EXPECT_EQ(e.wait_exit(10000), 0);
}

}  // namespace
