// Random sequences of go / stop / ponderhit / position / isready with random
// timing against a live engine: every go gets exactly one bestmove, the loop
// keeps answering while a search runs, and the process ends cleanly.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>
#include <string>

#include "play_process.h"

namespace {

const char* const GAME[] = {"7g7f", "3c3d", "2g2f", "8c8d", "2f2e", "8d8e", "6i7h", "4a3b", "2e2d", "2c2d", "2h2d"};

// True for a well-formed "info" line.
bool valid_info(const std::string& line) {
  std::istringstream is(line);
  std::string tok, v;
  is >> tok;
  if (tok != "info") return false;
  auto is_int = [](const std::string& s) { return std::regex_match(s, std::regex("-?[0-9]+")); };
  const std::regex move("([1-9][a-i][1-9][a-i]\\+?|[PLNSGBR]\\*[1-9][a-i]|resign|win|rep_draw|rep_sup|rep_inf|none)");
  bool any = false;
  while (is >> tok) {
    any = true;
    if (tok == "string") return true;
    if (tok == "depth" || tok == "seldepth" || tok == "nodes" || tok == "nps" || tok == "time" || tok == "hashfull" ||
        tok == "multipv") {
      if (!(is >> v) || !is_int(v)) return false;
    } else if (tok == "score") {
      if (!(is >> v) || (v != "cp" && v != "mate")) return false;
      if (!(is >> v) || !(is_int(v) || v == "+" || v == "-")) return false;
      const std::streampos p = is.tellg();
      if (is >> v && v != "lowerbound" && v != "upperbound") is.seekg(p);
    } else if (tok == "pv") {
      while (is >> v)
        if (!std::regex_match(v, move)) return false;
      return true;
    } else return false;
  }
  return any;
}

TEST(PlayStress, InfoLineValidator) {
  EXPECT_TRUE(valid_info("info depth 3 seldepth 4 score cp -12 nodes 100 nps 1000 time 5 pv 7g7f 3c3d"));
  EXPECT_TRUE(valid_info("info depth 9 score mate 3 lowerbound nodes 5 pv G*5b"));
  EXPECT_TRUE(valid_info("info nodes 1234 time 56"));
  EXPECT_TRUE(valid_info("info string anything at all"));
  EXPECT_FALSE(valid_info("info depth x"));
  EXPECT_FALSE(valid_info("info depth 3 score 12"));
  EXPECT_FALSE(valid_info("info pv 7g7z"));
  EXPECT_FALSE(valid_info("info"));
}

void stress(int threads, unsigned seed, int rounds) {
  SCOPED_TRACE("threads " + std::to_string(threads) + " seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto rnd = [&](int n) { return int(rng() % unsigned(n)); };
  auto nap = [&](int max_ms) { std::this_thread::sleep_for(std::chrono::milliseconds(rnd(max_ms + 1))); };

  PlayTest::Engine e;
  e.send("setoption name Threads value " + std::to_string(threads));
  e.send("setoption name Hash value 16");
  ASSERT_TRUE(e.ready());

  int gos = 0, isreadys = 1;
  // Every go is answered once: "bestmove", or "checkmate" for a mate search.
  auto answers = [&] { return e.count_prefix("bestmove") + e.count_prefix("checkmate"); };
  auto position = [&] {
    std::string cmd = "position startpos moves";
    const int n = rnd(12);
    for (int i = 0; i < n; ++i) cmd += std::string(" ") + GAME[i];
    e.send(cmd);
  };
  auto go = [&](const std::string& args) {
    e.send("go " + args);
    ++gos;
  };
  // The loop must answer a ping while a search runs or a go waits.
  auto ping = [&](int timeout_ms) {
    const size_t from = e.line_count();
    e.send("isready");
    ++isreadys;
    EXPECT_GE(e.wait_for_line("readyok", timeout_ms * PlayTest::SLOWDOWN, from), 0) << "no readyok while searching";
  };

  for (int round = 0; round < rounds; ++round) {
    switch (rnd(6)) {
      case 0:  // a short search that ends by itself
        position();
        go("depth " + std::to_string(1 + rnd(5)));
        break;
      case 1:  // infinite analysis or mate search, disturbed, then stopped
        position();
        go(rnd(3) ? "infinite" : "mate 5");
        nap(40);
        if (rnd(2)) ping(2000);
        if (rnd(3) == 0) position();           // new records while the search reads the old ones
        if (rnd(4) == 0) e.send("ponderhit");  // no effect on an infinite search
        nap(20);
        e.send(rnd(4) ? "stop" : "gameover lose");
        break;
      case 2:  // pondering, then ponderhit or stop
        position();
        go("ponder btime 0 wtime 0 byoyomi 200");
        nap(60);
        if (rnd(3) == 0) ping(2000);
        e.send(rnd(2) ? "ponderhit" : "stop");
        break;
      case 3:  // timed search, maybe stopped early
        position();
        go("btime 0 wtime 0 byoyomi 100");
        if (rnd(2)) {
          nap(120);
          e.send("stop");
        }
        break;
      case 4:  // node-limited search
        position();
        go("nodes " + std::to_string(100 + rnd(20000)));
        break;
      default:  // commands with no search to act on, or a queued go
        e.send(rnd(2) ? "stop" : "ponderhit");
        if (rnd(2)) e.send("usinewgame");
        break;
    }
    // Sometimes let the engine catch up; never more answers than searches.
    if (rnd(3) == 0) {
      for (int t = 0; t < 300 && answers() < gos; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_LE(answers(), gos) << "round " << round;
  }

  for (int t = 0; t < 1000 * PlayTest::SLOWDOWN && answers() < gos; ++t)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ping(5000);
  e.send("quit");
  EXPECT_EQ(e.wait_exit(10000 * PlayTest::SLOWDOWN), 0);

  EXPECT_EQ(e.sanitizer_report(), "");
  EXPECT_EQ(answers(), gos);
  EXPECT_EQ(e.count_prefix("readyok"), isreadys);
  const std::regex best("bestmove ([1-9][a-i][1-9][a-i]\\+?|[PLNSGBR]\\*[1-9][a-i]|resign|win)( ponder \\S+)?");
  const std::regex checkmate("checkmate (nomate|timeout|([1-9][a-i][1-9][a-i]\\+?|[PLNSGBR]\\*[1-9][a-i])( \\S+)*)");
  for (const auto& l : e.snapshot()) {
    if (l.text.compare(0, 8, "bestmove") == 0) EXPECT_TRUE(std::regex_match(l.text, best)) << l.text;
    else if (l.text.compare(0, 9, "checkmate") == 0) EXPECT_TRUE(std::regex_match(l.text, checkmate)) << l.text;
    else if (l.text.compare(0, 4, "info") == 0) {
      EXPECT_TRUE(valid_info(l.text)) << l.text;
    }
  }
}

TEST(PlayStress, OneThread) { stress(1, 12345u, 250); }
TEST(PlayStress, FourThreads) { stress(4, 67890u, 250); }

}  // namespace
