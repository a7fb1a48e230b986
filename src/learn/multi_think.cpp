// Running and supervising the workers of a learning job.
#include "multi_think.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "misc.h"
#include "search_context.h"
#include "search_limits.h"
#include "thread.h"

void MultiThink::go_think() {
  // The workers use the search threads' positions: not while a "go" runs.
  SearchContext& ctx = *settings.search;
  if (ctx.threads.is_searching()) {
    sync_cout << "info string Error! : a search is running" << sync_endl;
    return;
  }
  if (settings.prepare) settings.prepare();

  // Workers search the pool's root positions: never more workers than
  // threads, and nothing left over from a previous "go" may stop or limit them.
  const size_t n = std::min(size_t(std::max(settings.threads, 0)), ctx.threads.size());
  Search::LimitsType limits;
  limits.infinite = 1;
  limits.silent = true;
  limits.entering_king_rule = settings.entering_king_rule;
  limits.settings.multi_pv = settings.multi_pv;
  ctx.limits = limits;
  ctx.signals.stop = false;

  loop_count = 0;
  thread_finished = std::make_shared<std::vector<std::atomic<bool>>>(n);
  for (auto& f : *thread_finished) f = false;

  std::vector<std::thread> workers;
  for (size_t i = 0; i < n; ++i)
    workers.emplace_back([this, i] {
      thread_worker(i);
      (*thread_finished)[i] = true;
    });

  // Poll often so that a short job ends promptly; the callback keeps its period.
  auto all_done = [&] {
    return std::all_of(thread_finished->begin(), thread_finished->end(),
                       [](const std::atomic<bool>& f) { return bool(f); });
  };
  auto last_callback = std::chrono::steady_clock::now();
  while (n != 0 && !all_done()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto now = std::chrono::steady_clock::now();
    if (callback_func && now - last_callback >= std::chrono::seconds(std::max(callback_seconds, 5))) {
      last_callback = now;
      callback_func();
    }
  }

  if (callback_func) {
    std::cout << std::endl << "finalize..";
    callback_func();
  }
  for (auto& th : workers) th.join();
  std::cout << "..all works..done!!" << std::endl;
}
