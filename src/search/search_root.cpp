// Iterative deepening with aspiration windows and multi-PV, the easy-move
// tracker and the ponder-move recovery of the root moves.

#include <algorithm>
#include <cassert>
#include <cstring>
#include <iostream>

#include "evaluate_kppt.h"
#include "misc.h"
#include "movegen.h"
#include "position.h"
#include "search.h"
#include "search_context.h"
#include "search_limits.h"
#include "search_window.h"
#include "thread.h"
#include "timeman.h"
#include "tt.h"

namespace Search {

// Keeps the first three moves of the line and the key of the position two plies on, so that the
// next search can recognise that position and find its third move ready.
void EasyMoveManager::update(Position& pos, const std::vector<Move>& newPv) {
  assert(newPv.size() >= 3);

  // Compare before the copy below overwrites pv[2]. Only the third move counts: a changed first or
  // second move does not reset the count.
  stable_count = (newPv[2] == pv[2]) ? stable_count + 1 : 0;

  if (!std::equal(newPv.begin(), newPv.begin() + 3, pv)) {
    std::copy(newPv.begin(), newPv.begin() + 3, pv);

    // The position we expect to face after our move and the opponent's reply.
    StateInfo st[2];
    // Each gives_check needs the board as it stands before its own move, and the moves are undone
    // in reverse order, which leaves pos as it came.
    pos.do_move(newPv[0], st[0], pos.gives_check(newPv[0]));
    pos.do_move(newPv[1], st[1], pos.gives_check(newPv[1]));
    expected_key = pos.key();
    pos.undo_move(newPv[1]);
    pos.undo_move(newPv[0]);
  }
}

}  // namespace Search

// Appends a reply to a line of one move. On false pv is unchanged, so the caller must not read
// pv[1].
bool Search::RootMove::extract_ponder_from_tt(Position& pos, const TranspositionTable& tt, Move candidate) {
  const Move m = pv[0];
  if (!is_ok(m)) return false;

  StateInfo st;
  pos.do_move(m, st, pos.gives_check(m));

  Move ponder = MOVE_NONE;
  {
    const GenMoveList<GEN_LEGAL_ALL> legal(pos);
    bool ttHit;
    const TTEntry* tte = tt.probe(pos.key(), ttHit);
    if (ttHit) {
      // Matching against the legal replies yields the full move from the 16-bit form and drops a
      // table move that is not legal here.
      const uint16_t m16 = move16(tte->move());
      for (const ExtMove& em : legal)
        if (move16(em.move) == m16) {
          ponder = em.move;
          break;
        }
    }
    // The candidate comes from an earlier iteration, perhaps behind another first move, so it too
    // must be legal here.
    if (ponder == MOVE_NONE)
      for (const ExtMove& em : legal)
        if (em.move == candidate) {
          ponder = em.move;
          break;
        }
  }

  pos.undo_move(m);
  if (ponder == MOVE_NONE) return false;
  pv.push_back(ponder);
  return true;
}

namespace {

using namespace Search;

// Info lines are throttled by "PvInterval" from depth 3 on.
bool pv_due(const SearchContext& ctx, int root_depth, int last_info_time, int pv_interval) {
  // With an interval of 300 and the last line at 1000 ms, depth 3 stays quiet at 1300 and may
  // print at 1301.
  return !(root_depth > 2 && ctx.elapsed() <= last_info_time + pv_interval);
}

}  // namespace

void Thread::search() {
  const Search::LimitsType& limits = ctx.limits;
  Search::SignalsType& signals = ctx.signals;
  Timer& timer = ctx.time;

  const Eval::KingSumsScope kingSums;
  Search::Stack stack[Search::STACK_SIZE];
  // Only entries 0..7 need to be zero; clearing all keeps stale plies deterministic.
  std::memset(stack, 0, sizeof(stack));
  Search::Stack* ss = stack + Search::STACK_ROOT;

  completed_depth = 0;
  const int pv_interval = limits.settings.pv_interval;

  MainThread* const mainThread = this == ctx.threads.main() ? ctx.threads.main() : nullptr;
  Move easyMove = MOVE_NONE;
  if (mainThread) {
    easyMove = ctx.easy_move.get(root_pos.key());
    ctx.easy_move.clear();
    ctx.ponder_candidate = MOVE_NONE;
    mainThread->easy_move_played = false;
    mainThread->failed_low = false;
    mainThread->best_move_changes = 0.0;
    mainThread->shown_depth = 0;
    mainThread->shown_move = MOVE_NONE;
    ctx.tt.new_search();
  }

  // The inner max keeps a negative option from turning into a huge size_t; 5 lines asked with 3
  // root moves gives 3.
  const size_t multiPV = std::min(size_t(std::max(limits.settings.multi_pv, 0)), root_moves.size());

  Value bestValue = -VALUE_INFINITE, delta = -VALUE_INFINITE;
  Value alpha = -VALUE_INFINITE, beta = VALUE_INFINITE;
  int last_info_time = 0;

  // Slaves test the main thread's depth, not their own, so they may run deeper until it passes the
  // limit.
  while (++root_depth < MAX_PLY && !signals.stop && !(limits.depth && ctx.threads.main()->root_depth > limits.depth)) {
    // Thread 1 uses the row {0, 1} and so skips depths where root_depth + game_ply is odd.
    if (!mainThread && skip_iteration(thread_index, root_depth, root_pos.game_ply())) continue;

    if (mainThread) {
      mainThread->failed_low = false;
      mainThread->best_move_changes *= 0.505;
    }

    // Saved before the search overwrites the scores, since the aspiration window opens around the
    // last iteration's value.
    for (Search::RootMove& rm : root_moves) rm.previous_score = rm.score;

    for (pv_idx = 0; pv_idx < multiPV && !signals.stop; ++pv_idx) {
      // Below depth 5 the window stays the full one, which cannot fail.
      if (root_depth >= ASPIRATION_MIN_DEPTH) open_window(root_moves[pv_idx].previous_score, alpha, beta, delta);

      while (true) {
        bestValue = Search::search<PV>(root_pos, ss, alpha, beta, root_depth, false);

        // Sorting from pv_idx on leaves the lines already found in this iteration in place.
        std::stable_sort(root_moves.begin() + pv_idx, root_moves.end());

        if (signals.stop) break;

        if (mainThread && !limits.silent && multiPV == 1 && (bestValue <= alpha || bestValue >= beta) &&
            ctx.elapsed() > 3000 && pv_due(ctx, root_depth, last_info_time, pv_interval)) {
          last_info_time = ctx.elapsed();
          if (ctx.threads.output.pv) ctx.threads.output.pv(root_pos, root_depth, alpha, beta);
          mainThread->shown_depth = 0;
        }

        // From a previous score of 100 the window is 82..118. A value of 70 fails low and gives
        // 52..100, with delta grown from 18 to 27 for the next fail.
        const WindowResult w = widen_window(bestValue, alpha, beta, delta);
        if (w == WINDOW_INSIDE) break;
        if (w == WINDOW_FAILED_LOW && mainThread) mainThread->failed_low = true;
      }

      std::stable_sort(root_moves.begin(), root_moves.begin() + pv_idx + 1);

      if (mainThread && !limits.silent) {
        if (!signals.stop) {
          if ((pv_idx + 1 == multiPV || ctx.elapsed() > 3000) && pv_due(ctx, root_depth, last_info_time, pv_interval)) {
            last_info_time = ctx.elapsed();
            if (ctx.threads.output.pv) ctx.threads.output.pv(root_pos, root_depth, alpha, beta);
            const bool final_line = pv_idx + 1 == multiPV;
            mainThread->shown_depth = final_line ? int(root_depth) : 0;
            mainThread->shown_move = final_line ? root_moves[0].pv[0] : MOVE_NONE;
          }
        } else if (ctx.threads.output.stopped) ctx.threads.output.stopped(ctx.threads.nodes_searched(), ctx.elapsed());
      }
    }

    // An interrupted iteration does not count: the think driver compares threads by this depth.
    if (!signals.stop) completed_depth = root_depth;

    if (!mainThread) continue;

    if (root_moves[0].pv.size() >= 2) ctx.ponder_candidate = root_moves[0].pv[1];

    if (limits.mate && bestValue >= VALUE_MATE_IN_MAX_PLY && VALUE_MATE - bestValue <= limits.mate) signals.stop = true;

    // A mate found well within the searched depth is not going to change.
    if (!limits.mate && ((bestValue >= VALUE_MATE_IN_MAX_PLY && (VALUE_MATE - bestValue) * 2 < root_depth) ||
                         (bestValue <= VALUE_MATED_IN_MAX_PLY && (bestValue + VALUE_MATE) * 2 < root_depth)))
      break;

    if (limits.use_time_management()) {
      if (!signals.stop && timer.search_end == 0) {
        // A steady score gives 357/628, about 0.57 of the optimum. A fail low with a drop of 20
        // gives 596/628, about 0.95.
        const int improvingFactor = std::clamp(
            357 + 119 * (mainThread->failed_low ? 1 : 0) - 6 * int(bestValue - mainThread->previous_score), 229, 715);
        const double unstable = 1 + mainThread->best_move_changes;
        const bool doEasyMove = root_moves[0].pv[0] == easyMove && mainThread->best_move_changes < 0.03 &&
                                ctx.elapsed() > timer.optimum * 5 / 42;
        constexpr double r628 = 1.0 / 628;

        // The assignment is intended and runs only when the first two tests fail, so the flag
        // marks a stop owed to the easy move alone.
        if (root_moves.size() == 1 || timer.optimum * unstable * (improvingFactor * r628) < ctx.elapsed() ||
            (mainThread->easy_move_played = doEasyMove)) {
          if (!limits.ponder) {
            // Finish at a whole second, since the opponent's clock counts in seconds.
            int t = int(ceil1000(ctx.elapsed_from_ponderhit()));
            t = std::max(t, timer.minimum_thinking_time);
            // At 3200 ms t becomes 4000; with a delay of 120 the end is 3880, unless remain_time
            // is less or minimum is more. Once nonzero, search_end is not set again in this
            // search.
            timer.search_end = std::max(std::min(t - timer.network_delay, timer.remain_time), timer.minimum);
          } else timer.search_end = timer.minimum;
        }
      }

      if (root_moves[0].pv.size() >= 3) ctx.easy_move.update(root_pos, root_moves[0].pv);
      else ctx.easy_move.clear();
    }
  }

  if (!mainThread) return;

  // The prediction survives only after at least six repeats in a row of the third move, and not
  // when this search itself ended on an easy move.
  if (ctx.easy_move.stable_count < 6 || mainThread->easy_move_played) ctx.easy_move.clear();
}
