// Search set-up shared by the search tests and the benchmarks (no test
// framework here): tables, options and one thread, the state of a new game,
// and the root of the main thread made ready for iterative deepening.
#pragma once

#include <cstddef>
#include <string>

#include "bitboard.h"
#include "movegen.h"
#include "position.h"
#include "search.h"
#include "search_limits.h"
#include "startup.h"
#include "thread.h"
#include "tt.h"
#include "usi.h"
#include "usi_option.h"

namespace SearchSetup {

// Once per process; options and threads another caller made are kept.
inline void init_once(size_t tt_mb) {
  static bool done = false;
  if (done) return;
  // One thread unless another caller built the pool.
  USI::start_up(Threads.empty() ? 1 : 0, int(tt_mb));
  done = true;
}

// Fresh statistics and table, as before a game.
inline void reset_search_state() {
  Search::clear_search_state();
  Search::EasyMove.clear();
}

// The main thread's root position, set to sfen.
inline Position& set_root(const std::string& sfen) {
  Position& pos = Threads.main()->root_pos;
  pos.set(sfen);
  pos.set_this_thread(Threads.main());
  return pos;
}

// The main thread ready for Thread::search() on sfen with the given limits
// (made silent): every legal move a root move, the depths at zero.
inline MainThread* prepare_root(const std::string& sfen, Search::LimitsType limits) {
  MainThread* th = Threads.main();
  limits.silent = true;
  Search::Limits = limits;
  Search::Signals.stop = false;
  set_root(sfen);
  th->root_moves.clear();
  for (const ExtMove& m : GenMoveList<GEN_LEGAL>(th->root_pos)) th->root_moves.emplace_back(m.move);
  th->root_depth = th->sel_depth = th->completed_depth = 0;
  return th;
}

}  // namespace SearchSetup
