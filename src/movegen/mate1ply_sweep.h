// Checking the mate detectors against brute force: oracles, random positions
// and the statistics of a sweep.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

#include "mate1ply.h"
#include "position.h"

namespace MateSweep {

// m (16- or 32-bit form) is a legal move of pos after which the opponent is in
// check and has no legal reply. The position is restored.
bool is_mating_move(Position& pos, Move m);
// The first legal move that mates at once, MOVE_NONE if there is none.
Move brute_force_mate1(Position& pos);
// The side to move forces mate within `ply` plies by checks only (exhaustive).
bool forced_mate_within(Position& pos, int ply);
// m is a legal check after which every legal reply loses to a check mate within
// ply - 2 further plies (exhaustive over the defender's replies and our checks).
bool move_forces_mate(Position& pos, Move m, int ply);

// Calls visit on pseudo-random positions with the side to move not in check:
// half from random games (with a bias to captures and checks), half built by
// scattering pieces around the kings, alternately the full set with many pieces
// in hand and a sparse board with a ranging piece lined up at the defending king.
// Deterministic per seed.
void random_positions(uint64_t seed, int count, const std::function<void(Position&)>& visit);

struct Mate1Stats {
  uint64_t positions = 0;
  uint64_t returned = 0;   // mate1ply returned a move
  uint64_t sound = 0;      // ... and it mates
  uint64_t with_mate = 0;  // brute force finds a one-ply mate
  uint64_t found = 0;      // ... and mate1ply returned a move
  uint64_t by_phase[Mate1Ply::PHASE_NB] = {};
  void add(Position& pos);
  void print(std::ostream& os) const;
};

// The same for the short mate search over ply plies; add takes its answer m.
struct MateNStats {
  int ply = 1;
  uint64_t positions = 0, returned = 0, sound = 0, with_mate = 0, found = 0;
  void add(Position& pos, Move m);
  void print(std::ostream& os) const;
};

}  // namespace MateSweep
