// Search through a live engine: mate scores and lines, the mate limit, and
// the node line of an interrupted iteration.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

#include "play_process.h"
#include "search_test_util.h"
#include "test_positions.h"

namespace {

// Black drops the gold on 5b, where the pawn on 5c guards it. The gold covers 4a, 6a, 4b and 6b,
// so the king on 5a has no way out.
constexpr const char* MATE_IN_1 = "4k4/9/4P4/9/9/9/9/9/4K4 b G 1";

// A negative index, which the waits return when no line matches, becomes "(none)", so a failed
// wait can still be printed and matched without indexing outside the snapshot.
std::string line_at(PlayTest::Engine& e, int i) { return i < 0 ? "(none)" : e.snapshot()[size_t(i)].text; }

// The move of a "bestmove" line mates in the given position.
bool mates(const std::string& sfen, const std::string& bestmove) {
  SearchTest::init_once();
  Position pos;
  pos.set(sfen);
  // The move starts at index 9, after "bestmove ". In "bestmove G*5b ponder ..." the next space is
  // at 13, so 13 - 9 = 4 characters are kept. With no ponder part find returns npos, and the huge
  // count takes the rest of the line.
  const std::string usi = bestmove.substr(9, bestmove.find(' ', 9) - 9);
  for (Move m : SearchTest::legal_moves(pos))
    if (to_usi_string(m) == usi) {
      StateInfo st;
      pos.do_move(m, st);
      return SearchTest::is_checkmate(pos);
    }
  return false;
}

TEST(SearchEngine, MateScoreLineAndBestMove) {
  PlayTest::Engine e;
  ASSERT_TRUE(e.ready());
  e.send("setoption name PvInterval value 0");
  e.send(std::string("position sfen ") + MATE_IN_1);
  // Taken before "go", so the waits below look only at output that follows this command.
  const size_t from = e.line_count();
  e.send("go depth 3");
  const int bm = e.wait_for_prefix("bestmove", 20000, from);
  ASSERT_GE(bm, 0);
  // The bestmove line has already arrived, so the depth 1 line must be there too and a short wait
  // is enough.
  const int d1 = e.wait_for_prefix("info depth 1 ", 100, from);
  const std::string info = line_at(e, d1);
  std::smatch m;
  // regex_match has to cover the whole line and \S+ stops at a space, so the pv must be exactly
  // one move long. That move becomes m[1].
  ASSERT_TRUE(std::regex_match(
      info, m, std::regex("info depth 1 seldepth \\d+ score mate 1 nodes \\d+ nps \\d+ time \\d+ pv (\\S+)")))
      << info;
  const std::string best = line_at(e, bm);
  // Only the first 9 + move length characters are compared, so a trailing ponder part does not
  // matter.
  EXPECT_EQ(best.compare(0, 9 + m[1].length(), "bestmove " + m[1].str()), 0) << best;
  EXPECT_TRUE(mates(MATE_IN_1, best)) << best;
  EXPECT_LT(e.wait_for_prefix("info depth 4 ", 0, from), 0);
}

// "go mate" is the mate solver's: one "checkmate" line, no "bestmove".
TEST(SearchEngine, GoMateAnswersCheckmate) {
  PlayTest::Engine e;
  ASSERT_TRUE(e.ready());
  e.send(std::string("position sfen ") + MATE_IN_1);
  const size_t from = e.line_count();
  e.send("go mate 2");
  const int cm = e.wait_for_prefix("checkmate ", 20000, from);
  ASSERT_GE(cm, 0);
  const std::string line = line_at(e, cm);
  EXPECT_TRUE(mates(MATE_IN_1, "bestmove " + line.substr(10))) << line;
  e.send("isready");
  ASSERT_GE(e.wait_for_prefix("readyok", 20000, from), 0);
  EXPECT_LT(e.wait_for_prefix("bestmove", 0, from), 0);
}

TEST(SearchEngine, StoppedIterationReportsNodesAndTime) {
  PlayTest::Engine e;
  ASSERT_TRUE(e.ready());
  e.send("setoption name Threads value 2");
  e.send(std::string("position sfen ") + TestPositions::MATSURI_SFEN);
  const size_t from = e.line_count();
  e.send("go infinite");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  e.send("stop");
  const int bm = e.wait_for_prefix("bestmove", 20000, from);
  ASSERT_GE(bm, 1);
  // The main thread reports the interrupted iteration; a slave that completed a
  // deeper iteration with a better score then sends its own line before bestmove.
  int nodes_line = -1;
  for (int i = bm - 1; i >= int(from) && nodes_line < 0; --i)
    if (std::regex_match(line_at(e, i), std::regex("info nodes \\d+ time \\d+"))) nodes_line = i;
  ASSERT_GE(nodes_line, 0) << line_at(e, bm - 1);
  EXPECT_LE(bm - nodes_line, 2) << line_at(e, bm - 1);
  if (bm - nodes_line == 2) {
    EXPECT_EQ(line_at(e, bm - 1).rfind("info depth ", 0), 0u) << line_at(e, bm - 1);
  }
  EXPECT_TRUE(std::regex_match(
      line_at(e, bm), std::regex("bestmove ([1-9][a-i][1-9][a-i]\\+?|[RBGSNLP]\\*[1-9][a-i])( ponder \\S+)?")));
}

}  // namespace
