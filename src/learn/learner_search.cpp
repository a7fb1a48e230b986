// The learner's fixed-depth search: the core of iterative deepening without
// clock, output, slave threads or early stops.
#include <algorithm>
#include <cstring>

#include "movegen.h"
#include "multi_think.h"
#include "position.h"
#include "search.h"
#include "search_context.h"
#include "search_limits.h"
#include "search_window.h"
#include "thread.h"

namespace Learner {

namespace {

// The principal variation up to its first special move.
std::vector<Move> line_of(const Move* pv, size_t n) {
  std::vector<Move> line;
  for (size_t i = 0; i < n && !is_special(pv[i]); ++i) line.push_back(pv[i]);
  return line;
}

}  // namespace

void init_for_search(const Position& pos) {
  // go_think sets these before the workers start; only a direct caller
  // (one thread) ever writes them here.
  Thread* th = pos.this_thread();
  Search::LimitsType& limits = th->ctx.limits;
  if (!limits.infinite) limits.infinite = 1;
  if (!limits.silent) limits.silent = true;

  th->sel_depth = 0;
  th->root_moves.clear();
  for (const ExtMove& m : GenMoveList<GEN_LEGAL>(pos)) th->root_moves.emplace_back(m.move);
  th->root_depth = 0;
}

ValueAndPV search(Position& pos, Value alpha, Value beta, int depth) {
  init_for_search(pos);
  Thread* th = pos.this_thread();
  Search::RootMoves& rootMoves = th->root_moves;

  // A position without moves is lost; the search would need a root move.
  if (rootMoves.empty()) return {-VALUE_MATE, {}};
  if (depth < 1) return {-VALUE_INFINITE, {rootMoves[0].pv[0]}};

  Search::Stack stack[Search::STACK_SIZE];
  std::memset(stack, 0, sizeof(stack));
  Search::Stack* ss = stack + Search::STACK_ROOT;

  const size_t multiPV = std::min(size_t(std::max(th->ctx.limits.settings.multi_pv, 1)), rootMoves.size());
  Value bestValue = -VALUE_INFINITE, delta = -VALUE_INFINITE;

  for (th->root_depth = 1; th->root_depth <= depth; ++th->root_depth) {
    for (Search::RootMove& rm : rootMoves) rm.previous_score = rm.score;

    for (th->pv_idx = 0; th->pv_idx < multiPV && !th->ctx.signals.stop; ++th->pv_idx) {
      const size_t k = th->pv_idx;
      if (th->root_depth >= Search::ASPIRATION_MIN_DEPTH)
        Search::open_window(rootMoves[k].previous_score, alpha, beta, delta);

      while (true) {
        bestValue = Search::search<Search::PV>(pos, ss, alpha, beta, th->root_depth, false);
        std::stable_sort(rootMoves.begin() + k, rootMoves.end());
        if (th->ctx.signals.stop) break;
        // Below depth 5 the window is the caller's: a value outside it is
        // the answer (a bound), not a reason to search again.
        if (th->root_depth < Search::ASPIRATION_MIN_DEPTH) break;
        if (Search::widen_window(bestValue, alpha, beta, delta) == Search::WINDOW_INSIDE) break;
      }

      std::stable_sort(rootMoves.begin(), rootMoves.begin() + k + 1);
    }
  }

  const std::vector<Move>& pv = rootMoves[0].pv;
  return {bestValue, line_of(pv.data(), pv.size())};
}

ValueAndPV qsearch(Position& pos, Value alpha, Value beta) {
  init_for_search(pos);

  Search::Stack stack[Search::STACK_SIZE];
  std::memset(stack, 0, sizeof(stack));
  Search::Stack* ss = stack + Search::STACK_ROOT;
  Move pv[MAX_PLY + 1] = {};
  ss->pv = pv;

  namespace S = Search;
  const Value v = pos.in_check() ? S::qsearch<S::PV, true>(pos, ss, alpha, beta, 0)
                                 : S::qsearch<S::PV, false>(pos, ss, alpha, beta, 0);
  return {v, line_of(pv, MAX_PLY + 1)};
}

}  // namespace Learner
