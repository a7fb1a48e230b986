// The think driver run by the main search thread for every "go": book,
// declaration, iterative deepening on all threads, the choice of the best
// thread, resignation and the "bestmove" line. Also the periodic time check
// and the reset of all search state before a game.

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "book.h"
#include "evaluate_material.h"
#include "misc.h"
#include "position.h"
#include "search.h"
#include "search_context.h"
#include "search_limits.h"
#include "thread.h"
#include "timeman.h"
#include "tt.h"

void MainThread::think() {
  using namespace Search;
  ThreadPool& threads = ctx.threads;
  LimitsType& limits = ctx.limits;

  for (Thread* th : threads) th->completed_depth = 0;

  const Color us = root_pos.side_to_move();
  const int game_ply = root_pos.game_ply();

  if (root_moves.empty()) {
    if (!limits.silent && threads.output.no_moves) threads.output.no_moves(-VALUE_MATE);
    root_moves.push_back(RootMove(MOVE_RESIGN));
  } else {
    bool decided = false;

    if (game_ply <= limits.settings.book.book_moves)
      decided = probe_book(ctx.book, root_pos, root_moves, limits.settings.book, ctx.prng, limits.silent);

    if (!decided) {
      const Move win = root_pos.declaration_win(EnteringKingRule(limits.entering_king_rule));
      if (win != MOVE_NONE) {
        root_moves[0] = RootMove(win);
        decided = true;
      }
    }

    if (!decided) {
      // Positive contempt makes a repetition draw a small loss for us.
      const int c = Eval::from_centipawns(limits.settings.contempt);
      ctx.draw_value_table[REPETITION_DRAW][us] = Value(-c);
      ctx.draw_value_table[REPETITION_DRAW][~us] = Value(c);

      ctx.time.init(limits, us, game_ply);

      for (Thread* th : threads) {
        th->sel_depth = 0;
        th->root_depth = 0;
        if (th != this) th->start_searching();
      }
      Thread::search();
    }
  }

  if (limits.nodestime)
    ctx.time.available_nodes =
        std::max<int64_t>(ctx.time.available_nodes + limits.inc[us] - int64_t(threads.nodes_searched()), 0);

  // A ponder or infinite search that ended by itself holds its answer until
  // "ponderhit" or "stop". That may take minutes: poll every millisecond
  // rather than keep a core busy.
  while (!ctx.signals.stop && (limits.ponder || limits.infinite))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  ctx.signals.stop = true;
  for (Thread* th : threads.slaves) th->wait_for_search_finished();

  Thread* best = this;
  if (limits.settings.multi_pv == 1 && !limits.depth && root_moves[0].pv[0] != MOVE_NONE) {
    int best_depth = completed_depth;
    Value best_score = root_moves[0].score;
    for (Thread* th : threads)
      if (th->completed_depth > best_depth && !th->root_moves.empty() && th->root_moves[0].score > best_score) {
        best = th;
        best_depth = th->completed_depth;
        best_score = th->root_moves[0].score;
      }
    previous_score = best_score;
    if (best != this && !limits.silent && threads.output.pv)
      threads.output.pv(best->root_pos, best->completed_depth, -VALUE_INFINITE, VALUE_INFINITE);
  } else previous_score = root_moves[0].score;

  // The last line a GUI shows must be that of the move played: the throttle
  // or an interrupted iteration that reordered the moves may have held it back.
  if (best == this && completed_depth > 0 && !limits.silent && threads.output.pv &&
      (shown_depth != completed_depth || shown_move != root_moves[0].pv[0]))
    threads.output.pv(root_pos, completed_depth, -VALUE_INFINITE, VALUE_INFINITE);

  RootMove& rm = best->root_moves[0];
  const int resign = limits.settings.resign_value;
  if (rm.score != -VALUE_INFINITE && Eval::to_centipawns(int(rm.score)) <= -resign) rm.pv[0] = MOVE_RESIGN;

  if (!limits.silent) {
    Move ponder = MOVE_NONE;
    // No reply to ponder on after "resign" or "win".
    if (!is_special(rm.pv[0]) &&
        (rm.pv.size() >= 2 || rm.extract_ponder_from_tt(root_pos, ctx.tt, ctx.ponder_candidate)))
      ponder = rm.pv[1];
    if (threads.output.bestmove) threads.output.bestmove(rm.pv[0], ponder);
  }
}

bool Search::probe_book(Book::MemoryBook& book, const Position& pos, RootMoves& root_moves, const Book::ProbeOptions& o,
                        PRNG& prng, bool silent) {
  if (!o.enabled || root_moves.empty() || pos.game_ply() > o.book_moves) return false;
  auto it = book.find(pos);
  if (it == book.end() || it->second.empty()) return false;
  Book::BookPos bp;
  if (!Book::choose_book_move(pos, it->second, o, prng, silent, bp)) return false;
  auto rm = std::find(root_moves.begin(), root_moves.end(), bp.bestMove);
  if (rm == root_moves.end()) return false;
  std::swap(root_moves[0], *rm);
  // A stored reply that is no legal answer to the book move would be sent as
  // the ponder move: leave it out then.
  const Move reply = Book::legal_reply(pos, bp.bestMove, bp.nextMove);
  if (reply != MOVE_NONE) {
    std::vector<Move>& pv = root_moves[0].pv;
    if (pv.size() < 2) pv.resize(2);
    pv[1] = reply;
  }
  return true;
}

void Search::clear_search_state(SearchContext& ctx) {
  // The reduction tables are rule tables, filled once at start-up and shared
  // by every context: they are not this context's to rewrite.
  ctx.tt.clear(ctx.threads.size());
  for (Thread* th : ctx.threads) {
    th->history.clear();
    th->counter_moves.clear();
    th->from_to.clear();
    th->followup.clear();
  }
  ctx.threads.main()->previous_score = VALUE_INFINITE;
}

void Search::check_time(SearchContext& ctx) {
  // Any search thread gets here: two of them may print the counters at once.
  static Polled<int64_t> last_info_time = now_ms();
  const int64_t tick = now_ms();
  if (tick - last_info_time >= 1000) {
    last_info_time = tick;
    dbg_print();
  }

  const auto& limits = ctx.limits;
  if (limits.ponder) return;

  const Timer& timer = ctx.time;
  const int e = ctx.elapsed_from_ponderhit();
  if ((limits.use_time_management() &&
       (e >= timer.maximum - 9 || (timer.search_end > 0 && e >= timer.search_end - 9))) ||
      (limits.movetime && e >= limits.movetime) ||
      (limits.nodes && int64_t(ctx.threads.nodes_searched()) >= limits.nodes))
    ctx.signals.stop = true;
}
