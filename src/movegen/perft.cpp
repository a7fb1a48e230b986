// Perft walk: every leaf is reached by a real do_move (no bulk counting, no hashing).
#include "perft.h"

#include <iostream>
#include <string>

#include "movegen.h"
#include "position.h"

namespace {

PerftSolverResult leaf(const Position& pos) {
  PerftSolverResult r;
  r.nodes = 1;
  if (pos.captured_piece() != NO_PIECE) r.captures = 1;
  if (pos.in_check()) {
    r.checks = 1;
    if (is_mated(pos)) r.checkmates = 1;
  }
  return r;
}

// Deepest depth accepted: every level keeps a 600-entry list and a record on the stack.
constexpr int PERFT_MAX_DEPTH = MAX_PLY;

}  // namespace

template <>
PerftSolverResult PerftSolver::Perft<false>(Position& pos, int depth) {
  if (depth == 0) return leaf(pos);
  PerftSolverResult total;
  StateInfo si;
  for (const ExtMove& m : GenMoveList<GEN_LEGAL_ALL>(pos)) {
    pos.do_move(m.move, si, pos.gives_check(m.move));
    total += Perft<false>(pos, depth - 1);
    pos.undo_move(m.move);
  }
  return total;
}

template <>
PerftSolverResult PerftSolver::Perft<true>(Position& pos, int depth) {
  if (depth == 0) return leaf(pos);
  PerftSolverResult total;
  StateInfo si1, si2;
  for (const ExtMove& m1 : GenMoveList<GEN_LEGAL_ALL>(pos)) {
    std::cout << '.' << std::flush;
    pos.do_move(m1.move, si1, pos.gives_check(m1.move));
    if (depth == 1) {
      total += leaf(pos);
    } else {
      for (const ExtMove& m2 : GenMoveList<GEN_LEGAL_ALL>(pos)) {
        pos.do_move(m2.move, si2, pos.gives_check(m2.move));
        total += Perft<false>(pos, depth - 2);
        pos.undo_move(m2.move);
      }
    }
    pos.undo_move(m1.move);
  }
  return total;
}

// Whole decimal number with an optional sign; false for anything else.
// Values beyond the int range are clamped (they are refused anyway).
static bool parse_depth(const std::string& t, long long& out) {
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i == t.size()) return false;
  long long v = 0;
  for (size_t j = i; j < t.size(); ++j) {
    if (t[j] < '0' || t[j] > '9') return false;
    if (v < 1000000000LL) v = v * 10 + (t[j] - '0');
  }
  out = t[0] == '-' ? -v : v;
  return true;
}

void perft(Position& pos, std::istringstream& is) {
  int depth = 5;
  std::string token;
  long long d;
  if (is >> token && parse_depth(token, d)) {
    if (d < 0 || d > PERFT_MAX_DEPTH) {
      std::cout << "info string perft depth must be between 0 and " << PERFT_MAX_DEPTH << std::endl;
      return;
    }
    depth = int(d);
  }
  std::cout << "perft depth = " << depth << std::endl;
  PerftSolverResult r = PerftSolver::Perft<true>(pos, depth);
  std::cout << std::endl
            << "nodes = " << r.nodes << " , captures = " << r.captures << " , checks = " << r.checks
            << " , checkmates = " << r.checkmates << std::endl;
}
