#include "timeman.h"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "misc.h"
#include "search_limits.h"
#include "thread.h"

Timer Time;

namespace {

// Own generator for the randomised thinking time ("rtime").
PRNG rtime_prng;

int ceil1000(int x) { return (x + 999) / 1000 * 1000; }

}  // namespace

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 1000000;
}

int Timer::elapsed() const {
  return Search::Limits.nodestime ? int(Threads.nodes_searched()) : int(now_ms() - start_time);
}

int Timer::elapsed_from_ponderhit() const {
  return Search::Limits.nodestime ? int(Threads.nodes_searched()) : int(now_ms() - ponderhit_time);
}

void Timer::init(Search::LimitsType& limits, Color us, int ply) {
  // Nodes as time: every quantity below is then a node count.
  const int nodestime = limits.settings.nodestime;
  if (nodestime) {
    if (available_nodes == 0) available_nodes = int64_t(nodestime) * limits.time[us];
    limits.time[us] = int(available_nodes);
    limits.nodestime = nodestime;
    for (Color c : {BLACK, WHITE}) {
      limits.inc[c] *= nodestime;
      limits.byoyomi[c] *= nodestime;
    }
    limits.rtime *= nodestime;
  }

  network_delay = limits.settings.network_delay;
  search_end = 0;
  const int time = limits.time[us];
  const int byoyomi = limits.byoyomi[us];
  const int inc = limits.inc[us];
  remain_time = std::max(time + byoyomi - limits.settings.network_delay2, 100);
  minimum_thinking_time = limits.settings.minimum_thinking_time;

  if (limits.rtime) {
    int r = limits.rtime;
    if (ply) {
      const int range = int(std::min(float(r) * 10 / float(ply), float(r) * 0.5f));
      if (range > 0) r += int(rtime_prng.rand() % uint64_t(range));
    }
    minimum = optimum = maximum = remain_time = r;
    return;
  }

  const int mtg = std::min((limits.max_game_ply - ply + 2) / 2, 80);
  if (mtg <= 0) {
    sync_cout << "info string max_game_ply is too small." << sync_endl;
    return;
  }
  if (mtg == 1) {
    minimum = optimum = maximum = remain_time;
    return;
  }

  minimum = std::max(minimum_thinking_time - network_delay, 1000);
  const int estimate = std::max(time + mtg * inc + mtg * byoyomi - 1000 * (mtg + 1), 0);
  optimum = std::min(minimum + estimate / mtg, remain_time);

  // Without increment or byoyomi a short clock may use a smaller share.
  float ratio = 5.0f;
  if (inc == 0 && byoyomi == 0) ratio = std::min(std::max(float(time) * 0.000016666667f, 1.0f), 5.0f);

  maximum = std::min(std::min(int(estimate * 0.3), remain_time),
                     minimum + int(float(estimate) * ratio / float(mtg)));

  if (limits.ponder_mode) optimum += optimum / 4;

  // Clock nearly spent: use the whole byoyomi period.
  if (byoyomi && time < int(byoyomi * 1.2)) minimum = optimum = maximum = time + byoyomi;

  minimum = std::min(std::max(ceil1000(minimum), minimum_thinking_time) - network_delay, remain_time);
  optimum = std::min(optimum, remain_time);
  maximum = std::min(std::max(ceil1000(maximum), minimum_thinking_time) - network_delay, remain_time);
}
