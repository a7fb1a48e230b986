// Search set-up shared by the search tests and the benchmarks (no test
// framework here): the engine the tests of one process share, the state of a
// new game, and the root of its main thread made ready for iterative
// deepening. A test that needs clean state of its own makes a fresh
// USI::Engine or SearchContext instead.
#pragma once

#include <cstddef>
#include <string>

#include "engine.h"
#include "movegen.h"
#include "position.h"
#include "search.h"
#include "search_context.h"
#include "search_limits.h"
#include "thread.h"
#include "usi.h"

namespace SearchSetup {

// Made by the first call, with one search thread and a table of tt_mb
// megabytes (later calls keep it as it is). Never freed: its threads would
// otherwise be joined while other static objects are being destroyed.
inline USI::Engine& engine(size_t tt_mb = 16) {
  static USI::Engine* e = new USI::Engine(1, int(tt_mb));
  return *e;
}
inline SearchContext& context() { return engine().search; }

inline void init_once(size_t tt_mb) { engine(tt_mb); }

// Fresh statistics and table, as before a game.
inline void reset_search_state(SearchContext& ctx) {
  Search::clear_search_state(ctx);
  ctx.easy_move.clear();
}
inline void reset_search_state() { reset_search_state(context()); }

// The main thread's root position, set to sfen.
inline Position& set_root(SearchContext& ctx, const std::string& sfen) {
  MainThread* th = ctx.threads.main();
  Position& pos = th->root_pos;
  pos.set(sfen);
  pos.set_this_thread(th);
  return pos;
}
inline Position& set_root(const std::string& sfen) { return set_root(context(), sfen); }

// The main thread ready for Thread::search() on sfen with the given limits
// (made silent): every legal move a root move, the depths at zero.
inline MainThread* prepare_root(SearchContext& ctx, const std::string& sfen, Search::LimitsType limits) {
  MainThread* th = ctx.threads.main();
  limits.silent = true;
  ctx.limits = limits;
  ctx.signals.stop = false;
  set_root(ctx, sfen);
  th->root_moves.clear();
  for (const ExtMove& m : GenMoveList<GEN_LEGAL>(th->root_pos)) th->root_moves.emplace_back(m.move);
  th->root_depth = th->sel_depth = th->completed_depth = 0;
  return th;
}
inline MainThread* prepare_root(const std::string& sfen, Search::LimitsType limits) {
  return prepare_root(context(), sfen, limits);
}

}  // namespace SearchSetup
