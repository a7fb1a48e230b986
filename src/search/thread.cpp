#include "thread.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <new>

#include "misc.h"
#include "movegen.h"
#include "search_context.h"

Thread::Thread(SearchContext& context, size_t index) : reset_calls(false), thread_index(index), ctx(context) {
  // Statistics start clean even if no "isready" follows a pool resize.
  history.clear();
  counter_moves.clear();
  from_to.clear();
  followup.clear();

  std::unique_lock<std::mutex> lk(mutex);
  searching = true;
  native_thread = std::thread(&Thread::idle_loop, this);
  sleep_condition.wait(lk, [&] { return !searching; });
}

void Thread::terminate() {
  {
    std::lock_guard<std::mutex> lk(mutex);
    exit = true;
    sleep_condition.notify_one();
  }
  native_thread.join();
}

void Thread::idle_loop() {
  for (;;) {
    std::unique_lock<std::mutex> lk(mutex);
    searching = false;
    while (!searching && !exit) {
      // Wakes whoever waits for this search to finish.
      sleep_condition.notify_all();
      sleep_condition.wait(lk);
    }
    if (exit) return;
    lk.unlock();
    search();
  }
}

void Thread::start_searching() {
  std::lock_guard<std::mutex> lk(mutex);
  searching = true;
  sleep_condition.notify_one();
}

void Thread::wait_for_search_finished() {
  std::unique_lock<std::mutex> lk(mutex);
  sleep_condition.wait(lk, [&] { return !searching; });
}

void ThreadPool::init(size_t n) {
  push_back(new MainThread(ctx));
  set_size(n);
}

void ThreadPool::exit() {
  while (!empty()) {
    Thread* th = back();
    th->terminate();
    delete th;
    pop_back();
  }
}

void ThreadPool::set_size(size_t n) {
  // Before init() there is no pool: init() builds it to its size then.
  if (empty()) return;
  n = std::max<size_t>(n, 1);
  while (size() < n) {
    // Thread objects are large; keep the pool we have if memory runs out.
    Thread* th = new (std::nothrow) Thread(ctx, size());
    if (!th) {
      sync_cout << "info string Error! : failed to allocate search thread " << size() << sync_endl;
      break;
    }
    push_back(th);
  }
  while (size() > n) {
    Thread* th = back();
    th->terminate();
    delete th;
    pop_back();
  }
}

bool ThreadPool::is_searching() {
  if (empty()) return false;
  std::lock_guard<std::mutex> lk(main()->mutex);
  return main()->searching;
}

uint64_t ThreadPool::nodes_searched() const {
  uint64_t nodes = 0;
  for (const Thread* th : *this) nodes += th->root_pos.nodes_searched();
  return nodes;
}

void ThreadPool::start_thinking(const Position& pos, const Search::LimitsType& limits, const StateListPtr& states) {
  MainThread* mth = main();
  mth->wait_for_search_finished();

  ctx.signals.stop = false;
  mth->root_moves.clear();
  mth->root_pos = pos;
  ctx.limits = limits;
  // The search looks no further than 126 plies beyond the root: a longer
  // game counts as drawn there.
  ctx.limits.max_game_ply = std::min(limits.max_game_ply, pos.game_ply() + 126);
  // The search reads the history records through root_pos: share them so
  // the next "position" command cannot free them under a running search.
  setup_states = states;

  build_root_moves(pos, limits);
  mth->start_searching();
}

void ThreadPool::build_root_moves(const Position& pos, const Search::LimitsType& limits) {
  MainThread* mth = main();
  const auto& sm = limits.searchmoves;
  if (sm.empty())
    for (const ExtMove& m : GenMoveList<GEN_LEGAL>(pos)) mth->root_moves.emplace_back(m.move);
  else
    // Every legal move may be named, the non-promotions the generation
    // leaves out included. Compared in the 16-bit form: searchmoves may come
    // without piece bits.
    for (const ExtMove& m : GenMoveList<GEN_LEGAL_ALL>(pos))
      if (std::any_of(sm.begin(), sm.end(), [&](Move s) { return move16(s) == move16(m.move); }))
        mth->root_moves.emplace_back(m.move);

  for (Thread* th : *this) {
    if (th != mth) {
      th->root_pos = mth->root_pos;
      th->root_moves = mth->root_moves;
    }
    th->root_pos.set_this_thread(th);
  }
}

bool Search::skip_iteration(size_t thread_index, int root_depth, int game_ply) {
  if (thread_index == 0) return false;
  const HalfDensityRow& row = HalfDensity[(thread_index - 1) % HALF_DENSITY_ROWS];
  return row.flags[size_t(root_depth + game_ply) % size_t(row.length)] != 0;
}
