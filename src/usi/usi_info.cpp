// Text of the "info" lines the search sends to the GUI.

#include <algorithm>
#include <iostream>
#include <sstream>

#include "evaluate_material.h"
#include "misc.h"
#include "position.h"
#include "search_context.h"
#include "thread.h"
#include "timeman.h"
#include "tt.h"
#include "usi.h"

namespace USI {

// The handlers capture nothing: what they print comes from their arguments, and pv finds its
// context through the position's thread. Several "info" lines go out in one locked write, so other
// locked output cannot split them.
void install_output(SearchContext& ctx) {
  Search::Output& o = ctx.threads.output;
  o.pv = [](const Position& pos, int depth, Value alpha, Value beta) {
    sync_cout << pv(pos, depth, alpha, beta) << sync_endl;
  };
  o.stopped = [](uint64_t nodes, int elapsed) {
    sync_cout << "info nodes " << nodes << " time " << elapsed << sync_endl;
  };
  o.no_moves = [](Value score) { sync_cout << "info depth 0 score " << score_to_usi(score) << sync_endl; };
  o.bestmove = [](Move best, Move ponder) {
    std::ostringstream ss;
    ss << "bestmove " << to_usi_string(best);
    if (ponder != MOVE_NONE) ss << " ponder " << to_usi_string(ponder);
    sync_cout << ss.str() << sync_endl;
  };
}

// The mate distance is counted from 31999: 31990 gives "mate 9" and -31990 gives "mate -9".
// VALUE_NONE has to be tested first, since the branches below accept any number and would print it
// as a score.
std::string score_to_usi(Value v) {
  constexpr int ORDINARY = int(VALUE_MATE_IN_MAX_PLY) - 1;  // 31872
  static_assert(ORDINARY == 31872, "mate band starts at 31873");
  std::ostringstream ss;
  if (v == VALUE_NONE) ss << "none";
  else if (v >= -ORDINARY && v <= ORDINARY) ss << "cp " << Eval::to_centipawns(int(v));
  else if (v > ORDINARY) ss << "mate " << 31999 - int(v);
  else if (v > -31999) ss << "mate " << -31999 - int(v);
  else ss << "mate -0";  // mated now: keep the sign a GUI reads as "being mated"
  return ss.str();
}

std::string pv(const Position& pos, int depth, Value alpha, Value beta) {
  const Thread* th = pos.this_thread();
  const SearchContext& ctx = th->ctx;
  // The added 1 keeps the nps division from dividing by zero at the very start of a search.
  const int elapsed = ctx.elapsed() + 1;
  const Search::RootMoves& rootMoves = th->root_moves;
  const size_t pvIdx = th->pv_idx;
  // A negative multi_pv becomes 0 before the cast, which would otherwise turn it into a huge
  // count.
  const size_t count = std::min(size_t(std::max(ctx.limits.settings.multi_pv, 0)), rootMoves.size());
  const uint64_t nodes = ctx.threads.nodes_searched();

  std::ostringstream ss;
  bool written = false;
  for (size_t i = 0; i < count; ++i) {
    // Lines after pvIdx have no result at this depth yet, so they show the score of the previous
    // depth. At depth 1 there is no such score and they are left out.
    const bool updated = i <= pvIdx;
    if (depth == 1 && !updated) continue;

    const int d = updated ? depth : depth - 1;
    const Value v = updated ? rootMoves[i].score : rootMoves[i].previous_score;

    if (written) ss << '\n';
    written = true;

    ss << "info depth " << d << " seldepth " << std::max(d, th->sel_depth) << " score " << score_to_usi(v);
    // alpha and beta belong to the line at pvIdx, so no other line gets a bound mark.
    if (i == pvIdx) ss << (v >= beta ? " lowerbound" : v <= alpha ? " upperbound" : "");
    if (count > 1) ss << " multipv " << i + 1;
    ss << " nodes " << nodes << " nps " << nodes * 1000 / uint64_t(elapsed);
    if (elapsed > 1000) ss << " hashfull " << ctx.tt.hashfull();
    ss << " time " << elapsed << " pv";
    for (Move m : rootMoves[i].pv) ss << " " << to_usi_string(m);
  }
  return ss.str();
}

}  // namespace USI
