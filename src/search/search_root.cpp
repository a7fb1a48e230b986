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
#include "search_limits.h"
#include "search_window.h"
#include "thread.h"
#include "timeman.h"
#include "tt.h"

namespace Search {

EasyMoveManager EasyMove;
Move ponder_candidate = MOVE_NONE;

void EasyMoveManager::update(Position& pos, const std::vector<Move>& newPv) {
  assert(newPv.size() >= 3);

  stable_count = (newPv[2] == pv[2]) ? stable_count + 1 : 0;

  if (!std::equal(newPv.begin(), newPv.begin() + 3, pv)) {
    std::copy(newPv.begin(), newPv.begin() + 3, pv);

    // The position we expect to face after our move and the opponent's reply.
    StateInfo st[2];
    pos.do_move(newPv[0], st[0], pos.gives_check(newPv[0]));
    pos.do_move(newPv[1], st[1], pos.gives_check(newPv[1]));
    expected_key = pos.key();
    pos.undo_move(newPv[1]);
    pos.undo_move(newPv[0]);
  }
}

}  // namespace Search

bool Search::RootMove::extract_ponder_from_tt(Position& pos, Move candidate) {
  const Move m = pv[0];
  if (!is_ok(m)) return false;

  StateInfo st;
  pos.do_move(m, st, pos.gives_check(m));

  Move ponder = MOVE_NONE;
  {
    const GenMoveList<GEN_LEGAL_ALL> legal(pos);
    bool ttHit;
    const TTEntry* tte = TT.probe(pos.key(), ttHit);
    if (ttHit) {
      const uint16_t m16 = move16(tte->move());
      for (const ExtMove& em : legal)
        if (move16(em.move) == m16) {
          ponder = em.move;
          break;
        }
    }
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
bool pv_due(int root_depth, int last_info_time, int pv_interval) {
  return !(root_depth > 2 && Time.elapsed() <= last_info_time + pv_interval);
}

}  // namespace

void Thread::search() {
  using Search::Limits;
  using Search::Signals;

  const Eval::KingSumsScope kingSums;
  Search::Stack stack[Search::STACK_SIZE];
  // Only entries 0..7 need to be zero; clearing all keeps stale plies deterministic.
  std::memset(stack, 0, sizeof(stack));
  Search::Stack* ss = stack + Search::STACK_ROOT;

  completed_depth = 0;
  const int pv_interval = Limits.settings.pv_interval;

  MainThread* const mainThread = this == Threads.main() ? Threads.main() : nullptr;
  Move easyMove = MOVE_NONE;
  if (mainThread) {
    easyMove = EasyMove.get(root_pos.key());
    EasyMove.clear();
    ponder_candidate = MOVE_NONE;
    mainThread->easy_move_played = false;
    mainThread->failed_low = false;
    mainThread->best_move_changes = 0.0;
    mainThread->shown_depth = 0;
    mainThread->shown_move = MOVE_NONE;
    TT.new_search();
  }

  const size_t multiPV = std::min(size_t(std::max(Limits.settings.multi_pv, 0)), root_moves.size());

  Value bestValue = -VALUE_INFINITE, delta = -VALUE_INFINITE;
  Value alpha = -VALUE_INFINITE, beta = VALUE_INFINITE;
  int last_info_time = 0;

  while (++root_depth < MAX_PLY && !Signals.stop && !(Limits.depth && Threads.main()->root_depth > Limits.depth)) {
    if (!mainThread && skip_iteration(thread_index, root_depth, root_pos.game_ply())) continue;

    if (mainThread) {
      mainThread->failed_low = false;
      mainThread->best_move_changes *= 0.505;
    }

    for (Search::RootMove& rm : root_moves) rm.previous_score = rm.score;

    for (pv_idx = 0; pv_idx < multiPV && !Signals.stop; ++pv_idx) {
      // Below depth 5 the window stays the full one, which cannot fail.
      if (root_depth >= ASPIRATION_MIN_DEPTH) open_window(root_moves[pv_idx].previous_score, alpha, beta, delta);

      while (true) {
        bestValue = Search::search<PV>(root_pos, ss, alpha, beta, root_depth, false);

        std::stable_sort(root_moves.begin() + pv_idx, root_moves.end());

        if (Signals.stop) break;

        if (mainThread && !Limits.silent && multiPV == 1 && (bestValue <= alpha || bestValue >= beta) &&
            Time.elapsed() > 3000 && pv_due(root_depth, last_info_time, pv_interval)) {
          last_info_time = Time.elapsed();
          if (Threads.output.pv) Threads.output.pv(root_pos, root_depth, alpha, beta);
          mainThread->shown_depth = 0;
        }

        const WindowResult w = widen_window(bestValue, alpha, beta, delta);
        if (w == WINDOW_INSIDE) break;
        if (w == WINDOW_FAILED_LOW && mainThread) mainThread->failed_low = true;
      }

      std::stable_sort(root_moves.begin(), root_moves.begin() + pv_idx + 1);

      if (mainThread && !Limits.silent) {
        if (!Signals.stop) {
          if ((pv_idx + 1 == multiPV || Time.elapsed() > 3000) && pv_due(root_depth, last_info_time, pv_interval)) {
            last_info_time = Time.elapsed();
            if (Threads.output.pv) Threads.output.pv(root_pos, root_depth, alpha, beta);
            const bool final_line = pv_idx + 1 == multiPV;
            mainThread->shown_depth = final_line ? int(root_depth) : 0;
            mainThread->shown_move = final_line ? root_moves[0].pv[0] : MOVE_NONE;
          }
        } else if (Threads.output.stopped) Threads.output.stopped(Threads.nodes_searched(), Time.elapsed());
      }
    }

    if (!Signals.stop) completed_depth = root_depth;

    if (!mainThread) continue;

    if (root_moves[0].pv.size() >= 2) ponder_candidate = root_moves[0].pv[1];

    if (Limits.mate && bestValue >= VALUE_MATE_IN_MAX_PLY && VALUE_MATE - bestValue <= Limits.mate) Signals.stop = true;

    // A mate found well within the searched depth is not going to change.
    if (!Limits.mate && ((bestValue >= VALUE_MATE_IN_MAX_PLY && (VALUE_MATE - bestValue) * 2 < root_depth) ||
                         (bestValue <= VALUE_MATED_IN_MAX_PLY && (bestValue + VALUE_MATE) * 2 < root_depth)))
      break;

    if (Limits.use_time_management()) {
      if (!Signals.stop && Time.search_end == 0) {
        const int improvingFactor = std::clamp(
            357 + 119 * (mainThread->failed_low ? 1 : 0) - 6 * int(bestValue - mainThread->previous_score), 229, 715);
        const double unstable = 1 + mainThread->best_move_changes;
        const bool doEasyMove = root_moves[0].pv[0] == easyMove && mainThread->best_move_changes < 0.03 &&
                                Time.elapsed() > Time.optimum * 5 / 42;
        constexpr double r628 = 1.0 / 628;

        if (root_moves.size() == 1 || Time.optimum * unstable * (improvingFactor * r628) < Time.elapsed() ||
            (mainThread->easy_move_played = doEasyMove)) {
          if (!Limits.ponder) {
            // Finish at a whole second, since the opponent's clock counts in seconds.
            int t = int(ceil1000(Time.elapsed_from_ponderhit()));
            t = std::max(t, Time.minimum_thinking_time);
            Time.search_end = std::max(std::min(t - Time.network_delay, Time.remain_time), Time.minimum);
          } else Time.search_end = Time.minimum;
        }
      }

      if (root_moves[0].pv.size() >= 3) EasyMove.update(root_pos, root_moves[0].pv);
      else EasyMove.clear();
    }
  }

  if (!mainThread) return;

  if (EasyMove.stable_count < 6 || mainThread->easy_move_played) EasyMove.clear();
}
