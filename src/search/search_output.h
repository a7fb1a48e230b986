// What a search reports while and after it runs. The front end installs its
// formatting (the USI "info" and "bestmove" lines) in the thread pool; an
// empty entry reports nothing. Only the main search thread reports.
#pragma once

#include <cstdint>
#include <functional>

#include "shogi.h"

struct Position;

namespace Search {

struct Output {
  // The principal variation lines of pos's thread at depth, scores judged
  // against the window alpha..beta.
  std::function<void(const Position& pos, int depth, Value alpha, Value beta)> pv;
  // The search stopped inside an iteration: nodes searched and elapsed time.
  std::function<void(uint64_t nodes, int elapsed)> stopped;
  // No legal move at the root: the score of the position.
  std::function<void(Value score)> no_moves;
  // The answer; ponder is MOVE_NONE when there is no reply to ponder on.
  std::function<void(Move best, Move ponder)> bestmove;
};

}  // namespace Search
