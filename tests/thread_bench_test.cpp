// The "bench" command through a live engine.
#include <gtest/gtest.h>

#include <string>

#include "play_process.h"

namespace {

// Drives the bench command by sending text lines to an engine object and checking the lines that
// come back. GoogleTest builds a new fixture for each test, so options and positions set in one
// test do not carry over to the next. A test passes its arguments to bench(), which collects the
// output of that run alone, and then examines the list with count() and value_of().
struct BenchTest : ::testing::Test {
  void SetUp() override {
    e.send("setoption name EvalDir value " + PlayTest::engine_dir() + "/eval");
    e.send("setoption name BookFile value no_book");
  }
  // Runs one bench line and returns the lines it printed.
  std::vector<std::string> bench(const std::string& args, int timeout_ms = 120000) {
    // Taken before the command is sent, so the wait and the copy below skip output of earlier
    // commands.
    const size_t from = e.line_count();
    e.send("bench " + args);
    const int end = e.wait_for_prefix("Nodes/second    : ", timeout_ms, from);
    // An ASSERT cannot be used in a function that returns a value; after a timeout the test goes
    // on with the lines read so far.
    EXPECT_GE(end, 0) << "bench " << args;
    // The main-thread lines follow within the same block.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<std::string> out;
    const auto lines = e.snapshot();
    for (size_t i = from; i < lines.size(); ++i) out.push_back(lines[i].text);
    return out;
  }
  // Matches at the line start only, so callers end a number with a space: "info depth 4 " does not
  // match "info depth 40".
  static int count(const std::vector<std::string>& v, const std::string& prefix) {
    int n = 0;
    for (const auto& l : v) n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  static uint64_t value_of(const std::vector<std::string>& v, const std::string& prefix) {
    for (const auto& l : v)
      if (l.compare(0, prefix.size(), prefix) == 0) return std::stoull(l.substr(prefix.size()));
    // A missing line gives the largest uint64_t, which cannot pass for a printed 0 and fails the
    // upper bounds too.
    return ~0ull;
  }
  std::string key() {
    const size_t from = e.line_count();
    e.send("key");
    // The reply has no label, so it is recognised as a line with nothing but lowercase hex digits.
    const int i = e.wait_for(
        [](const std::string& l) { return l.find_first_not_of("0123456789abcdef") == std::string::npos; }, 5000, from);
    return i < 0 ? "" : e.snapshot()[size_t(i)].text;
  }
  PlayTest::Engine e;
};

TEST_F(BenchTest, UnreadableFileGivesOnlyTheSummary) {
  const auto out = bench("16 1 3 /nonexistent/positions.sfen");
  EXPECT_EQ(count(out, "Position: "), 0);
  EXPECT_EQ(count(out, "bestmove"), 0);
  EXPECT_EQ(count(out, "==========================="), 1);
  EXPECT_EQ(count(out, "Total time (ms) : "), 1);
  EXPECT_EQ(value_of(out, "Nodes searched  : "), 0u);
  EXPECT_EQ(value_of(out, "Nodes/second    : "), 0u);
  EXPECT_EQ(count(out, "Nodes searched(main thread) : "), 0);
}

TEST_F(BenchTest, DefaultPositionsToAFixedDepth) {
  const auto out = bench("16 1 3");
  for (const char* p : {"Position: 1/3", "Position: 2/3", "Position: 3/3"}) EXPECT_EQ(count(out, p), 1) << p;
  EXPECT_EQ(count(out, "bestmove"), 3);
  EXPECT_EQ(count(out, "info depth 4 "), 0);
  EXPECT_GT(value_of(out, "Nodes searched  : "), 0u);
}

TEST_F(BenchTest, QuickRunIsDepthSix) {
  const auto out = bench("d");
  EXPECT_EQ(count(out, "bestmove"), 3);
  EXPECT_EQ(count(out, "info depth 7 "), 0);
}

TEST_F(BenchTest, CurrentPositionWithTwoThreadsAndANodeLimit) {
  e.send("position startpos moves 7g7f 3c3d");
  const std::string key_before = key();
  const auto out = bench("16 2 20000 current nodes");
  EXPECT_EQ(count(out, "Position: 1/1"), 1);
  EXPECT_EQ(count(out, "bestmove"), 1);
  const uint64_t nodes = value_of(out, "Nodes searched  : ");
  const uint64_t main_nodes = value_of(out, "Nodes searched(main thread) : ");
  // Nodes are counted in whole searches, so the total may pass the limit of 20000; the test allows
  // anything below ten times that.
  EXPECT_GE(nodes, 20000u);
  EXPECT_LT(nodes, 200000u);  // stopped by the node check, not by depth
  EXPECT_LE(main_nodes, nodes);
  EXPECT_EQ(count(out, "Nodes/second  (main thread) : "), 1);
  // The loop's own position is untouched by the benchmark.
  EXPECT_EQ(key(), key_before);
}

}  // namespace
