// The aspiration window of iterative deepening, shared by the game search and
// the learner's fixed-depth search so that both see the same bounds.
#pragma once

#include <algorithm>

#include "shogi.h"

namespace Search {

// From depth 5 on, the search starts in a narrow window around the previous score.
constexpr int ASPIRATION_MIN_DEPTH = 5;

inline void open_window(Value previous, Value& alpha, Value& beta, Value& delta) {
  delta = Value(18);
  alpha = std::max(previous - 18, -VALUE_INFINITE);
  beta = std::min(previous + 18, VALUE_INFINITE);
}

enum WindowResult { WINDOW_INSIDE, WINDOW_FAILED_LOW, WINDOW_FAILED_HIGH };

// Where the value fell; after a fail the window is widened towards it.
inline WindowResult widen_window(Value value, Value& alpha, Value& beta, Value& delta) {
  WindowResult r;
  if (value <= alpha) {
    beta = (alpha + beta) / 2;
    alpha = std::max(value - delta, -VALUE_INFINITE);
    r = WINDOW_FAILED_LOW;
  } else if (value >= beta) {
    alpha = (alpha + beta) / 2;
    beta = std::min(value + delta, VALUE_INFINITE);
    r = WINDOW_FAILED_HIGH;
  } else return WINDOW_INSIDE;
  delta = delta + delta / 4 + 5;
  return r;
}

}  // namespace Search
