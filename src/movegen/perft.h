// Perft: count the leaves of the legal-move tree to a fixed depth.
#pragma once

#include <cstdint>
#include <sstream>

struct Position;

struct PerftSolverResult {
  uint64_t nodes = 0;       // leaves
  uint64_t captures = 0;    // leaves reached by a capture
  uint64_t checks = 0;      // leaves with the side to move in check
  uint64_t checkmates = 0;  // ... and without a legal move

  PerftSolverResult& operator+=(const PerftSolverResult& r) {
    nodes += r.nodes;
    captures += r.captures;
    checks += r.checks;
    checkmates += r.checkmates;
    return *this;
  }
};

struct PerftSolver {
  // Changes pos during the walk and restores it. The root prints one "." per root move.
  template <bool Root>
  static PerftSolverResult Perft(Position& pos, int depth);
};

// "perft [depth]": depth 5 when absent or not a number.
void perft(Position& pos, std::istringstream& is);
