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
// The elapsed time of a search is its context's (SearchContext::elapsed):
// under "nodestime" it counts the pool's nodes.
struct Timer {
  int64_t available_nodes = 0;
  Polled<int> search_end = 0;  // set by the main thread, read by check_time on any
  int minimum = 0;
  int optimum = 0;
  int maximum = 0;
  int network_delay = 0;
  int minimum_thinking_time = 0;
  int remain_time = 0;
  int64_t start_time = 0;
  Polled<int64_t> ponderhit_time = 0;  // written by "ponderhit" during the search
  PRNG rtime_prng;                     // own generator for the randomised thinking time ("rtime")

  // Stamp the arrival of "go": both references move to now.
  void reset() {
    start_time = now_ms();
    ponderhit_time = start_time;
  }
  void reset_for_ponderhit() { ponderhit_time = now_ms(); }

  // Converts limits to nodes under "nodestime" (writing them back) and sets
  // minimum / optimum / maximum for side us at game ply ply.
  void init(Search::LimitsType& limits, Color us, int ply);
};
