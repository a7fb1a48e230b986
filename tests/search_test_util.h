// Shared set-up of the search tests: tables, options, one search thread, and
// a direct driver for iterative deepening on the main thread.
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

using SearchSetup::reset_search_state;

// Search tests start from a new game with default limits.
struct SearchFixture : ::testing::Test {
  static void SetUpTestSuite() { init_once(); }
  void SetUp() override {
    reset_search_state();
    SearchSetup::context().limits = Search::LimitsType();
    SearchSetup::context().signals.stop = false;
  }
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

// Iterative deepening of the main thread on sfen with the given limits
// (silent, no time management unless the limits ask for it).
inline MainThread* think_on(const std::string& sfen, Search::LimitsType limits, int multiPV = 1) {
  init_once();
  limits.settings.multi_pv = multiPV;
  MainThread* th = SearchSetup::prepare_root(sfen, limits);
  th->Thread::search();
  return th;
}

inline Search::LimitsType depth_limit(int d) {
  Search::LimitsType l;
  l.depth = d;
  return l;
}

}  // namespace SearchTest
