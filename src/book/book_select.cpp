// Choosing a book move at the root: value and depth filters, uniform or
// count-weighted ("quantum") draw.

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>

#include "book.h"
#include "misc.h"
#include "movegen.h"
#include "position.h"

namespace Book {

// Applies the depth and value filters, then draws one of the remaining moves. On false, chosen is
// left untouched. The list must arrive best value first, because the first entry stands for the
// node's top value and depth.
bool choose_book_move(const Position& pos, const PosMoveList& moves, const ProbeOptions& o, PRNG& prng, bool silent,
                      BookPos& chosen) {
  const int n = int(moves.size());
  if (n == 0) return false;

  // Counts down so that the best move, multipv 1, is printed last.
  if (!silent)
    for (int k = n; k >= 1; --k) {
      const BookPos& bp = moves[k - 1];
      // The fixed two-decimal format stays on std::cout afterwards.
      sync_cout << "info pv " << bp.bestMove << " " << bp.nextMove << " (" << std::fixed << std::setprecision(2)
                << bp.prob * 100 << "%)"
                << " score cp " << bp.value << " depth " << bp.depth << " multipv " << k << sync_endl;
    }

  const bool quantum = o.quantum;
  std::vector<int64_t> weight(n);
  // Builds running totals in thousandths: probabilities 0.5, 0.3 and 0.2 give 500, 800 and 1000,
  // so the last entry is the total to draw from.
  if (quantum) {
    weight[0] = int64_t(moves[0].prob * 1000.0f);
    for (int i = 1; i < n; ++i) weight[i] = int64_t(std::fma(1000.0f, moves[i].prob, float(weight[i - 1])));
  }

  int count = 0;
  const int depth_limit = o.depth_limit;
  // A limit of 0 turns this test off. Otherwise a too shallow first move leaves count at 0, and no
  // book move is played.
  if (depth_limit != 0 && depth_limit > moves[0].depth)
    sync_cout << "info string BookDepthLimit is lower than the depth of this node." << sync_endl;
  else {
    const int64_t diff = o.eval_diff;
    const std::string limit_name = pos.side_to_move() == BLACK ? "BookEvalBlackLimit" : "BookEvalWhiteLimit";
    const int64_t eval_limit = pos.side_to_move() == BLACK ? o.eval_black_limit : o.eval_white_limit;
    // 64-bit: a stored value near the 32-bit limit must not wrap.
    const int64_t top = moves[0].value;
    // The stricter bound wins. With top 100, diff 30 and an evaluation limit of 0 the bound is 70,
    // so values 100, 80, 60 keep two moves; an evaluation limit of 150 keeps none.
    const int64_t limit = std::max(top - diff, eval_limit);
    if (limit <= top)
      while (count < n && moves[count].value >= limit) ++count;
    if (count < n) {
      if (limit == top - diff)
        sync_cout << "info string BookEvalDiff = " << diff << " , moves to " << count << " moves." << sync_endl;
      else
        sync_cout << "info string " << limit_name << " = " << eval_limit << " , moves to " << count << " moves."
                  << sync_endl;
    }
  }
  if (count == 0) return false;

  int idx = int(prng.rand() % uint64_t(count));
  // All weights 0 (counts of 0): nothing to draw from, keep the uniform choice.
  if (quantum && weight[n - 1] > 0) {
    const uint64_t r = prng.rand() % uint64_t(weight[n - 1]);
    std::ostringstream ss;
    ss << "info string vornish book " << r << " from ";
    for (int64_t w : weight) ss << w << ",";
    sync_cout << ss.str() << sync_endl;
    // Finds the first total above r: with totals 500, 800, 1000, r = 499 picks index 0 and r = 500
    // picks index 1.
    idx = 0;
    while (idx < n - 1 && uint64_t(weight[idx]) <= r) ++idx;
  }
  chosen = moves[idx];
  return true;
}

// Plays best on a copy, so pos stays unchanged, and looks for next among the legal replies. The
// match uses move16, but the generator's own move is returned; a reply that is not legal there
// gives MOVE_NONE.
Move legal_reply(const Position& pos, Move best, Move next) {
  if (next == MOVE_NONE) return MOVE_NONE;
  Position after = pos;
  StateInfo st;
  after.do_move(best, st);
  for (const ExtMove& em : GenMoveList<GEN_LEGAL_ALL>(after))
    if (move16(em.move) == move16(next)) return em.move;
  return MOVE_NONE;
}

}  // namespace Book
