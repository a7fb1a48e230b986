// Shared set-up of the search tests: an engine of one search thread for every
// test, and a direct driver for iterative deepening on its main thread.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "movegen.h"
#include "position.h"
#include "position_test_util.h"
#include "search.h"
#include "search_setup.h"
#include "search_limits.h"
#include "thread.h"
#include "tt.h"
#include "usi.h"
#include "usi_option.h"

namespace SearchTest {

inline void init_once() { SearchSetup::init_once(16); }

// Every search test has an engine of its own (one thread, a 16 MB table):
// a new game with default limits.
struct SearchFixture : ::testing::Test {
  SearchContext& context() { return engine.search; }
  // Fresh statistics and table within a test, as before a game.
  void reset_search_state() { SearchSetup::reset_search_state(engine.search); }

  // Iterative deepening of the main thread on sfen with the given limits
  // (silent, no time management unless the limits ask for it).
  MainThread* think_on(const std::string& sfen, Search::LimitsType limits, int multiPV = 1) {
    limits.settings.multi_pv = multiPV;
    MainThread* th = SearchSetup::prepare_root(engine.search, sfen, limits);
    th->Thread::search();
    return th;
  }

  USI::Engine engine{1, 16};
};

// A zeroed stack with the root at its usual entry.
struct StackFrame {
  StackFrame() { std::memset(stack, 0, sizeof(stack)); }
  Search::Stack* root() { return stack + Search::STACK_ROOT; }
  Search::Stack stack[Search::STACK_SIZE];
  Move pv[MAX_PLY + 1];
};

using PositionTest::legal_moves;

inline bool is_checkmate(const Position& pos) { return pos.in_check() && GenMoveList<GEN_LEGAL>(pos).size() == 0; }

inline Search::LimitsType depth_limit(int d) {
  Search::LimitsType l;
  l.depth = d;
  return l;
}

}  // namespace SearchTest
