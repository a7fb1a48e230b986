// Time management: the thinking-time budgets of one move and the clock.
#pragma once

#include <cstdint>

#include "polled.h"
#include "shogi.h"

namespace Search {
struct LimitsType;
}

// Monotonic clock in milliseconds.
int64_t now_ms();

// x rounded up to a whole second: the opponent's clock counts in seconds.
constexpr int64_t ceil1000(int64_t x) { return (x + 999) / 1000 * 1000; }

// Thinking times for one move. All durations are milliseconds, or searched
// nodes when the option "nodestime" is set.
struct Timer {
  int64_t available_nodes;
  Polled<int> search_end;  // set by the main thread, read by check_time on any
  int minimum;
  int optimum;
  int maximum;
  int network_delay;
  int minimum_thinking_time;
  int remain_time;
  int64_t start_time;
  Polled<int64_t> ponderhit_time;  // written by "ponderhit" during the search

  // Stamp the arrival of "go": both references move to now.
  void reset() {
    start_time = now_ms();
    ponderhit_time = start_time;
  }
  void reset_for_ponderhit() { ponderhit_time = now_ms(); }

  // Converts limits to nodes under "nodestime" (writing them back) and sets
  // minimum / optimum / maximum for side us at game ply ply.
  void init(Search::LimitsType& limits, Color us, int ply);

  int elapsed() const;
  int elapsed_from_ponderhit() const;
};

extern Timer Time;
