// The think driver run by the main search thread for every "go": book,
// declaration, iterative deepening on all threads, the choice of the best
// thread, resignation and the "bestmove" line. Also the periodic time check
// and the reset of all search state before a game.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "book.h"
#include "evaluate_material.h"
#include "misc.h"
#include "position.h"
#include "search.h"
#include "search_limits.h"
#include "thread.h"
#include "timeman.h"
#include "tt.h"

namespace Tessarine2016Late {
PRNG prng;
}  // namespace Tessarine2016Late

namespace {

using namespace Tessarine2016Late;

}  // namespace

void MainThread::think() {
  using namespace Search;

  for (Thread* th : Threads) th->completed_depth = 0;

  const Color us = root_pos.side_to_move();
  const int game_ply = root_pos.game_ply();

  if (root_moves.empty()) {
    if (!Limits.silent && Threads.output.no_moves) Threads.output.no_moves(-VALUE_MATE);
    root_moves.push_back(RootMove(MOVE_RESIGN));
  } else {
    bool decided = false;

    if (game_ply <= Limits.settings.book.book_moves)
      decided = probe_book(root_pos, root_moves, Limits.settings.book, prng, Limits.silent);

    if (!decided) {
      const Move win = root_pos.declaration_win(EnteringKingRule(Limits.entering_king_rule));
      if (win != MOVE_NONE) {
        root_moves[0] = RootMove(win);
        decided = true;
      }
    }

    if (!decided) {
      // Positive contempt makes a repetition draw a small loss for us.
      const int c = Eval::from_centipawns(Limits.settings.contempt);
      drawValueTable[REPETITION_DRAW][us] = Value(-c);
      drawValueTable[REPETITION_DRAW][~us] = Value(c);

      Time.init(Limits, us, game_ply);

      for (Thread* th : Threads) {
        th->sel_depth = 0;
        th->root_depth = 0;
        if (th != this) th->start_searching();
      }
      Thread::search();
    }
  }

  if (Limits.nodestime)
    Time.available_nodes =
        std::max<int64_t>(Time.available_nodes + Limits.inc[us] - int64_t(Threads.nodes_searched()), 0);

  // A ponder or infinite search that ended by itself holds its answer until
  // "ponderhit" or "stop". That may take minutes: poll every millisecond
  // rather than keep a core busy.
  while (!Signals.stop && (Limits.ponder || Limits.infinite)) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  Signals.stop = true;
  for (Thread* th : Threads.slaves) th->wait_for_search_finished();

  Thread* best = this;
  if (Limits.settings.multi_pv == 1 && !Limits.depth && root_moves[0].pv[0] != MOVE_NONE) {
    int best_depth = completed_depth;
    Value best_score = root_moves[0].score;
    for (Thread* th : Threads)
      if (th->completed_depth > best_depth && !th->root_moves.empty() && th->root_moves[0].score > best_score) {
        best = th;
        best_depth = th->completed_depth;
        best_score = th->root_moves[0].score;
      }
    previous_score = best_score;
    if (best != this && !Limits.silent && Threads.output.pv)
      Threads.output.pv(best->root_pos, best->completed_depth, -VALUE_INFINITE, VALUE_INFINITE);
  } else previous_score = root_moves[0].score;

  // The last line a GUI shows must be that of the move played: the throttle
  // or an interrupted iteration that reordered the moves may have held it back.
  if (best == this && completed_depth > 0 && !Limits.silent && Threads.output.pv &&
      (shown_depth != completed_depth || shown_move != root_moves[0].pv[0]))
    Threads.output.pv(root_pos, completed_depth, -VALUE_INFINITE, VALUE_INFINITE);

  RootMove& rm = best->root_moves[0];
  const int resign = Limits.settings.resign_value;
  if (rm.score != -VALUE_INFINITE && Eval::to_centipawns(int(rm.score)) <= -resign) rm.pv[0] = MOVE_RESIGN;

  if (!Limits.silent) {
    Move ponder = MOVE_NONE;
    // No reply to ponder on after "resign" or "win".
    if (!is_special(rm.pv[0]) && (rm.pv.size() >= 2 || rm.extract_ponder_from_tt(root_pos, ponder_candidate)))
      ponder = rm.pv[1];
    if (Threads.output.bestmove) Threads.output.bestmove(rm.pv[0], ponder);
  }
}

bool Search::probe_book(const Position& pos, RootMoves& root_moves, const Book::ProbeOptions& o, PRNG& prng,
                        bool silent) {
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

void Search::clear_search_state() {
  std::memset(reduction_table, 0, sizeof(reduction_table));
  init_reduction_tables();
  TT.clear(Threads.size());
  for (Thread* th : Threads) {
    th->history.clear();
    th->counter_moves.clear();
    th->from_to.clear();
    th->followup.clear();
  }
  Threads.main()->previous_score = VALUE_INFINITE;
}

void Tessarine2016Late::check_time() {
  // Any search thread gets here: two of them may print the counters at once.
  static Polled<int64_t> last_info_time = now_ms();
  const int64_t tick = now_ms();
  if (tick - last_info_time >= 1000) {
    last_info_time = tick;
    dbg_print();
  }

  const auto& limits = Search::Limits;
  if (limits.ponder) return;

  const int e = Time.elapsed_from_ponderhit();
  if ((limits.use_time_management() && (e >= Time.maximum - 9 || (Time.search_end > 0 && e >= Time.search_end - 9))) ||
      (limits.movetime && e >= limits.movetime) || (limits.nodes && int64_t(Threads.nodes_searched()) >= limits.nodes))
    Search::Signals.stop = true;
}
