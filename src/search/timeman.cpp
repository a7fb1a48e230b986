#include "timeman.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <iostream>

#include "misc.h"
#include "search_limits.h"

namespace {

// The budgets are worked out in 64 bits: "go" passes any 32-bit value, and
// "nodestime" multiplies them.
int clamp_int(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

}  // namespace

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count() / 1000000;
}

void Timer::init(Search::LimitsType& limits, Color us, int ply) {
  // Nodes as time: every quantity below is then a node count.
  const int nodestime = limits.settings.nodestime;
  if (nodestime) {
    if (available_nodes == 0) available_nodes = int64_t(nodestime) * limits.time[us];
    limits.time[us] = clamp_int(available_nodes);
    limits.nodestime = nodestime;
    for (Color c : {BLACK, WHITE}) {
      limits.inc[c] = clamp_int(int64_t(limits.inc[c]) * nodestime);
      limits.byoyomi[c] = clamp_int(int64_t(limits.byoyomi[c]) * nodestime);
    }
    limits.rtime = clamp_int(int64_t(limits.rtime) * nodestime);
  }

  network_delay = limits.settings.network_delay;
  search_end = 0;
  const int64_t time = limits.time[us];
  const int64_t byoyomi = limits.byoyomi[us];
  const int64_t inc = limits.inc[us];
  remain_time = clamp_int(std::max<int64_t>(time + byoyomi - limits.settings.network_delay2, 100));
  minimum_thinking_time = limits.settings.minimum_thinking_time;

  // Sudden death: nothing comes back after the clock, so never plan beyond
  // it. The reserve (NetworkDelay2, at most a quarter of a short clock)
  // stays on the clock for the lag of every move to come.
  const bool sudden_death = inc == 0 && byoyomi == 0;
  const int64_t usable = std::max<int64_t>(time - std::min<int64_t>(limits.settings.network_delay2, time / 4), 0);
  if (sudden_death) remain_time = clamp_int(std::min<int64_t>(remain_time, std::max<int64_t>(usable, 1)));

  if (limits.rtime) {
    int64_t r = limits.rtime;
    if (ply) {
      const int range = int(std::min(float(r) * 10 / float(ply), float(r) * 0.5f));
      if (range > 0) r += int64_t(rtime_prng.rand() % uint64_t(range));
    }
    minimum = optimum = maximum = remain_time = clamp_int(r);
    return;
  }

  const int64_t mtg = std::min<int64_t>((int64_t(limits.max_game_ply) - ply + 2) / 2, 80);
  if (mtg <= 0) {
    sync_cout << "info string max_game_ply is too small." << sync_endl;
    return;
  }
  if (mtg == 1) {
    minimum = optimum = maximum = remain_time;
    return;
  }

  int64_t min_t = std::max(minimum_thinking_time - network_delay, 1000);
  const int64_t estimate = std::max<int64_t>(time + mtg * inc + mtg * byoyomi - 1000 * (mtg + 1), 0);
  int64_t opt_t = std::min<int64_t>(min_t + estimate / mtg, remain_time);

  // Without increment or byoyomi a short clock may use a smaller share.
  float ratio = 5.0f;
  if (inc == 0 && byoyomi == 0) ratio = std::min(std::max(float(time) * 0.000016666667f, 1.0f), 5.0f);

  int64_t max_t = std::min(std::min(int64_t(double(estimate) * 0.3), int64_t(remain_time)),
                           min_t + int64_t(float(estimate) * ratio / float(mtg)));

  if (limits.ponder_mode) opt_t += opt_t / 4;

  // Clock nearly spent: use the whole byoyomi period.
  if (byoyomi && time < int64_t(double(byoyomi) * 1.2)) min_t = opt_t = max_t = time + byoyomi;

  minimum = clamp_int(
      std::min<int64_t>(std::max<int64_t>(ceil1000(min_t), minimum_thinking_time) - network_delay, remain_time));
  optimum = clamp_int(std::min<int64_t>(opt_t, remain_time));
  maximum = clamp_int(
      std::min<int64_t>(std::max<int64_t>(ceil1000(max_t), minimum_thinking_time) - network_delay, remain_time));

  // A clock that cannot pay the minimum for every move still to come scales
  // all three times down alike; the maximum is then also the hard limit.
  const int64_t need = std::max(minimum, 1);
  if (sudden_death && need * mtg > usable) {
    const double scale = double(usable) / double(need * mtg);
    minimum = std::max(int(double(need) * scale), 1);
    optimum = std::max(int(double(optimum) * scale), minimum);
    maximum = std::max(int(double(maximum) * scale), optimum);
    remain_time = maximum;
  }
}
