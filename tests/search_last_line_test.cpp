// The last principal-variation line before "bestmove" is the line of the
// move played, at the depth searched, whatever the throttle of the lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "play_process.h"

namespace {

constexpr const char* MIDDLE_GAME = "6n1l/2+S1k4/2lp4p/1np1B2b1/3PP4/1N1S3rP/1P2+pPP+p1/1p1G5/3KG2r1 b GSN2L4Pgs2p 1";
constexpr const char* OPENING = "lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL w - 2";

std::vector<std::string> words(const std::string& s) {
  std::istringstream is(s);
  std::vector<std::string> w;
  for (std::string x; is >> x;) w.push_back(x);
  return w;
}

// The word after key in a line, "" if there is none.
std::string after(const std::vector<std::string>& w, const std::string& key) {
  for (size_t i = 0; i + 1 < w.size(); ++i)
    if (w[i] == key) return w[i + 1];
  return "";
}

struct Result {
  std::string depth, first_move, bestmove;
};

// Runs one search with go_args and reads the last pv line before bestmove.
Result search_once(PlayTest::Engine& e, const std::string& sfen, const std::string& go_args, int stop_after_ms) {
  e.send("position sfen " + std::string(sfen));
  const size_t from = e.line_count();
  e.send("go " + go_args);
  if (stop_after_ms >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(stop_after_ms));
    e.send("stop");
  }
  const int bm = e.wait_for_prefix("bestmove", 60000, from);
  Result r;
  if (bm < 0) return r;
  const std::vector<PlayTest::Line> lines = e.snapshot();
  r.bestmove = after(words(lines[size_t(bm)].text), "bestmove");
  for (int i = bm - 1; i >= int(from); --i) {
    const std::vector<std::string> w = words(lines[size_t(i)].text);
    if (!w.empty() && w[0] == "info" && !after(w, "pv").empty()) {
      r.depth = after(w, "depth");
      r.first_move = after(w, "pv");
      break;
    }
  }
  return r;
}

TEST(SearchLastLine, LineOfThePlayedMoveAtTheSearchedDepth) {
  struct Case {
    int threads, pv_interval;
    const char* sfen;
    const char* go;
    int stop_after_ms;  // -1: the search ends by itself
    const char* depth;  // "" when any completed depth will do
    int searches;
  };
  const Case cases[] = {
      // Fast iterations finish within the same millisecond as the line before.
      {1, 0, MIDDLE_GAME, "depth 7", -1, "7", 24},
      {4, 0, MIDDLE_GAME, "depth 7", -1, "7", 12},
      // The default throttle holds back every line of a short search from depth 3 on.
      {1, 300, OPENING, "depth 6", -1, "6", 6},
      {2, 300, MIDDLE_GAME, "depth 6", -1, "6", 4},
      // Stopped inside an iteration, and a time-managed search with the best-thread choice.
      {1, 300, MIDDLE_GAME, "infinite", 150, "", 4},
      {4, 300, OPENING, "btime 0 wtime 0 byoyomi 300", -1, "", 4},
  };
  for (const Case& c : cases) {
    PlayTest::Engine e;
    ASSERT_TRUE(e.ready());
    e.send("setoption name Threads value " + std::to_string(c.threads));
    e.send("setoption name PvInterval value " + std::to_string(c.pv_interval));
    e.send("setoption name NetworkDelay2 value 0");
    e.send("setoption name MinimumThinkingTime value 1000");
    e.send("setoption name BookFile value no_book");
    for (int i = 0; i < c.searches; ++i) {
      const std::string what = std::string("threads ") + std::to_string(c.threads) + " PvInterval " +
                               std::to_string(c.pv_interval) + " go " + c.go + " search " + std::to_string(i);
      const Result r = search_once(e, c.sfen, c.go, c.stop_after_ms);
      ASSERT_FALSE(r.bestmove.empty()) << what;
      ASSERT_FALSE(r.first_move.empty()) << what << ": no pv line";
      EXPECT_EQ(r.first_move, r.bestmove) << what;
      if (*c.depth) {
        EXPECT_EQ(r.depth, c.depth) << what;
      }
    }
  }
}

}  // namespace
