// Shared set-up of the search tests: tables, options, one search thread, and
// a direct driver for iterative deepening on the main thread.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitboard.h"
#include "movegen.h"
#include "position.h"
#include "search.h"
#include "search_limits.h"
#include "thread.h"
#include "tt.h"
#include "usi.h"
#include "usi_option.h"

namespace SearchTest {

inline void init_once() {
  static bool done = false;
  if (done) return;
  if (Options.empty()) USI::init(Options);
  Bitboards::init();
  Position::init();
  Search::init();
  TT.resize(16);
  if (Threads.empty()) {
    Options["Threads"] = std::string("1");
    Threads.init();
  }
  done = true;
}

// Fresh statistics and table, as before a game.
inline void reset_search_state() {
  Tessarine2016Late::init_reduction_tables();
  TT.clear();
  for (Thread* th : Threads) {
    th->history.clear();
    th->counter_moves.clear();
    th->from_to.clear();
    th->followup.clear();
  }
  Threads.main()->previous_score = VALUE_INFINITE;
  Tessarine2016Late::EasyMove.clear();
}

// A zeroed stack with the root at its usual entry.
struct StackFrame {
  StackFrame() { std::memset(stack, 0, sizeof(stack)); }
  Search::Stack* root() { return stack + Search::STACK_ROOT; }
  Search::Stack stack[Search::STACK_SIZE];
  Move pv[MAX_PLY + 1];
};

inline std::vector<Move> legal_moves(const Position& pos) {
  GenMoveList<GEN_LEGAL_ALL> ml(pos);
  return std::vector<Move>(ml.begin(), ml.end());
}

inline bool is_checkmate(const Position& pos) { return pos.in_check() && GenMoveList<GEN_LEGAL>(pos).size() == 0; }

// Iterative deepening of the main thread on sfen with the given limits
// (silent, no time management unless the limits ask for it).
inline MainThread* think_on(const std::string& sfen, Search::LimitsType limits, int multiPV = 1) {
  init_once();
  MainThread* th = Threads.main();
  Options["MultiPV"] = std::to_string(multiPV);
  limits.silent = true;
  Search::Limits = limits;
  Search::Signals.stop = false;
  th->root_pos.set(sfen);
  th->root_pos.set_this_thread(th);
  th->root_moves.clear();
  for (const ExtMove& m : GenMoveList<GEN_LEGAL>(th->root_pos)) th->root_moves.emplace_back(m.move);
  th->root_depth = th->sel_depth = th->completed_depth = 0;
  th->Thread::search();
  Options["MultiPV"] = std::string("1");
  return th;
}

inline Search::LimitsType depth_limit(int d) {
  Search::LimitsType l;
  l.depth = d;
  return l;
}

}  // namespace SearchTest
