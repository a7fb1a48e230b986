// Positions in which one side or both have no king (mate problems): they are
// accepted, and every query, generator, mate detector, the evaluation, the
// declaration test, the book probe and the search work on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "book.h"
#include "mate1ply.h"
#include "mate_n_ply.h"
#include "evaluate_kppt.h"
#include "perft.h"
#include "position_test_util.h"
#include "search_setup.h"
#include "timeman.h"

using namespace PositionTest;

namespace {

const char* const KINGLESS[] = {
    "8k/9/8P/9/9/9/9/9/9 b G 1",        // mate problem: G*1b
    "8k/9/8P/9/9/9/9/9/9 w G 1",        // the defender to move
    "4k4/9/9/9/9/9/9/9/9 b RBGSNLP 1",  // attacker with pieces in hand only
    "9/9/9/9/4p4/9/4P4/9/9 b - 1",      // no king at all
    "9/9/9/9/9/9/9/9/9 b - 1",          // empty board: no move
    "lnsg1gsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",
    "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSG1GSNL w - 1",
    "5K3/9/9/9/9/9/9/9/9 b - 1",                    // the try square next to the king
    "KRBGGGG2/SSSSNNNN1/LLLL5/9/9/9/9/9/9 b RB 1",  // a declaration-sized army in the enemy field
    "4k4/4+R4/4G4/9/9/9/9/9/9 w - 1",               // the defender in check by a king-less side
};

struct WithoutKings : ::testing::Test {
  static void SetUpTestSuite() {
    init_tables();
    SearchSetup::init_once(16);
  }
};

TEST_F(WithoutKings, AcceptedUnlessASideHasTwoKings) {
  for (const char* s : KINGLESS) EXPECT_EQ(Position::sfen_error(s), "") << s;
  for (const char* s : {"4k4/9/9/9/9/9/9/9/3KK4 b - 1", "3kk4/9/9/9/9/9/9/9/9 b - 1"})
    EXPECT_EQ(Position::sfen_error(s), "a side has two kings.") << s;
  Position pos;
  pos.set("8k/9/8P/9/9/9/9/9/9 b G 1");
  EXPECT_EQ(pos.king_square(BLACK), SQ_NB);
  EXPECT_EQ(pos.king_square(WHITE), make_square(FILE_1, RANK_1));
  EXPECT_TRUE(pos.pos_is_ok());
}

// Random games from each position: every generator, the check and mate
// queries, the exchange evaluation, the declaration under every rule and the
// incremental evaluation agree with a fresh set-up at every step.
TEST_F(WithoutKings, QueriesAndMoveMakingStaySound) {
  PRNG rng(20250117);
  int mates = 0, declarations = 0, tries = 0;
  for (const char* s : KINGLESS) {
    for (int game = 0; game < 6; ++game) {
      Position pos;
      pos.set(s);
      StateInfo states[40];
      for (int ply = 0; ply < 40; ++ply) {
        const std::string where = std::string(s) + " at " + pos.sfen();
        expect_matches_fresh(pos, where);
        ASSERT_FALSE(::testing::Test::HasFailure()) << where;
        EXPECT_EQ(Eval::evaluate(pos), [&] {
          Position fresh;
          fresh.set(pos.sfen());
          return Eval::compute_eval(fresh);
        }()) << where;

        const auto legal = legal_moves(pos);
        EXPECT_EQ(is_mated(pos), legal.empty()) << where;
        // Every generation kind yields pseudo-legal moves.
        const auto check_list = [&](auto list, const char* kind) {
          for (const ExtMove& m : list) EXPECT_TRUE(pos.pseudo_legal<true>(m.move)) << where << " " << kind;
        };
        if (pos.in_check()) check_list(GenMoveList<GEN_EVASIONS_ALL>(pos), "evasions");
        else {
          check_list(GenMoveList<GEN_NON_EVASIONS_ALL>(pos), "non-evasions");
          check_list(GenMoveList<GEN_CAPTURES>(pos), "captures");
          check_list(GenMoveList<GEN_QUIETS>(pos), "quiets");
          check_list(GenMoveList<GEN_QUIET_CHECKS_ALL>(pos), "quiet checks");
          check_list(GenMoveList<GEN_CHECKS_ALL>(pos), "checks");
        }
        for (Move m : legal) {
          StateInfo si;
          const bool check = pos.gives_check(m);
          const Key after = pos.key_after(m);
          pos.see_ge(m);
          pos.do_move(m, si, check);
          EXPECT_EQ(pos.in_check(), check) << where << " " << to_usi_string(m);
          EXPECT_EQ(pos.key(), after) << where << " " << to_usi_string(m);
          pos.undo_move(m);
        }
        if (!pos.in_check()) {
          const Move mate = is_mate_in_1ply(pos);
          if (mate != MOVE_NONE) {
            ++mates;
            const Move full = pos.move16_to_move(mate);
            ASSERT_NE(std::find(legal.begin(), legal.end(), full), legal.end()) << where << " " << to_usi_string(mate);
            StateInfo si;
            pos.do_move(full, si);
            EXPECT_TRUE(is_mated(pos)) << where << " " << to_usi_string(mate);
            pos.undo_move(full);
          }
          const Move m3 = weak_mate_n_ply(pos, 3);
          if (m3 != MOVE_NONE) {
            EXPECT_NE(std::find(legal.begin(), legal.end(), pos.move16_to_move(m3)), legal.end()) << where;
          }
        }
        for (int rule = 0; rule < 4; ++rule) {
          const Move win = pos.declaration_win(EnteringKingRule(rule));
          declarations += win == MOVE_WIN;
          tries += win != MOVE_NONE && win != MOVE_WIN;
          if (win != MOVE_NONE && win != MOVE_WIN) {
            EXPECT_NE(std::find(legal.begin(), legal.end(), pos.move16_to_move(win)), legal.end())
                << where << " rule " << rule;
          }
        }
        pos.is_repetition();

        if (legal.empty()) break;
        const Move m = legal[rng.rand(legal.size())];
        pos.do_move(m, states[ply]);
      }
    }
  }
  // The cases the positions were chosen for did occur.
  EXPECT_GT(mates, 0);
  EXPECT_GT(declarations, 0);
  EXPECT_GT(tries, 0);
}

// The diagnostics: board picture, evaluation lines, move list, perft.
TEST_F(WithoutKings, DiagnosticsPrint) {
  for (const char* s : KINGLESS) {
    Position pos;
    pos.set(s);
    testing::internal::CaptureStdout();
    std::cout << pos << std::endl;
    Eval::eval_cmd(pos);
    Eval::evalstat_cmd(pos);
    std::istringstream is("2");
    perft(pos, is);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string("sfen ") + s), std::string::npos) << out;
    EXPECT_NE(out.find("eval = "), std::string::npos) << out;
  }
}

// A book entry of a king-less position is found and its move chosen.
TEST_F(WithoutKings, BookProbe) {
  Book::MemoryBook b;
  Position pos;
  pos.set("8k/9/8P/9/9/9/9/9/9 b G 1");
  Book::insert_book_pos(b, pos.sfen(), Book::BookPos(move_from_usi("G*1b"), MOVE_NONE, 0, 32, 1));
  auto it = b.find(pos);
  ASSERT_NE(it, b.end());
  ASSERT_EQ(it->second.size(), 1u);
  EXPECT_EQ(to_usi_string(it->second[0].bestMove), "G*1b");
  EXPECT_TRUE(pos.pseudo_legal<true>(it->second[0].bestMove));
}

// Every kind of limit, searched through the pool: the answer is a legal move
// (or resign without one), and the mate problem is solved.
TEST_F(WithoutKings, SearchWithEveryLimit) {
  struct Limit {
    const char* what;
    Search::LimitsType limits;
    bool stop;  // ended from outside after a moment
  };
  std::vector<Limit> limits;
  auto add = [&](const char* what, auto set, bool stop) {
    Search::LimitsType l;
    l.byoyomi[BLACK] = l.byoyomi[WHITE] = 1000;
    set(l);
    limits.push_back({what, l, stop});
  };
  // clang-format off
  add("depth", [](Search::LimitsType& l) { l.depth = 4; }, false);
  add("nodes", [](Search::LimitsType& l) { l.nodes = 3000; }, false);
  add("mate 5", [](Search::LimitsType& l) { l.mate = 5; }, true);
  add("mate infinite", [](Search::LimitsType& l) { l.mate = INT_MAX; }, true);
  add("infinite", [](Search::LimitsType& l) { l.infinite = 1; }, true);
  add("ponder", [](Search::LimitsType& l) { l.ponder = 1; }, true);
  add("byoyomi", [](Search::LimitsType& l) { l.byoyomi[BLACK] = l.byoyomi[WHITE] = 100; }, false);
  add("time", [](Search::LimitsType& l) { l.time[BLACK] = l.time[WHITE] = 300; }, false);
  // clang-format on

  for (const char* s : KINGLESS)
    for (const Limit& lim : limits) {
      SCOPED_TRACE(std::string(s) + " / " + lim.what);
      USI::Engine engine{1, 16};  // fresh state for every case
      SearchContext& ctx = engine.search;
      Position pos;
      pos.set(s);
      Search::LimitsType l = lim.limits;
      l.silent = true;
      ctx.time.reset();
      ctx.threads.start_thinking(pos, l, StateListPtr());
      if (lim.stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ctx.signals.stop = true;
      }
      ctx.threads.main()->wait_for_search_finished();
      const Move best = ctx.threads.main()->root_moves[0].pv[0];
      const auto legal = legal_moves(pos);
      if (legal.empty()) EXPECT_EQ(best, MOVE_RESIGN);
      else EXPECT_NE(std::find(legal.begin(), legal.end(), best), legal.end()) << to_usi_string(best);
      if (s == KINGLESS[0] && lim.limits.mate == 5) {
        EXPECT_EQ(to_usi_string(best), "G*1b");
      }
    }
}

}  // namespace
