// Parallel jobs outside the USI search: one worker per engine thread, a
// shared work counter and a shared random generator.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shogi.h"

struct Position;
struct SearchContext;

namespace Learner {

// A value and the principal variation that led to it.
typedef std::pair<Value, std::vector<Move>> ValueAndPV;

// Fixed-depth search on pos, which belongs to a search thread. depth < 1
// searches nothing: (-VALUE_INFINITE, first legal move).
ValueAndPV search(Position& pos, Value alpha, Value beta, int depth);
// Quiescence search only.
ValueAndPV qsearch(Position& pos, Value alpha, Value beta);
// Prepare pos's thread for a learner search: silent infinite limits, the
// legal moves of pos as root moves.
void init_for_search(const Position& pos);

}  // namespace Learner

namespace Learner {

// What a learning job takes from the front end when it starts.
struct JobSettings {
  SearchContext* search = nullptr;         // the engine whose threads and table the workers use
  int threads = 4;                         // "Threads": workers
  int book_moves = 16;                     // "BookMoves": gensfen's opening plies from the book
  int multi_pv = 1;                        // "MultiPV": lines of the learner's search
  int entering_king_rule = 2;              // "EnteringKingRule": an EnteringKingRule
  std::string eval_save_dir = "evalsave";  // "EvalSaveDir"
  std::function<void()> prepare;           // the front end's "isready" step
};

}  // namespace Learner

struct MultiThink {
  static constexpr uint64_t LOOP_END = UINT64_MAX;

  MultiThink() : prng(20160101) {}
  virtual ~MultiThink() = default;

  // settings.prepare, one worker per engine thread (at most settings.threads),
  // supervision until all return.
  void go_think();

  virtual void thread_worker(size_t thread_id) = 0;

  // The next work unit, or LOOP_END when loop_max are handed out.
  uint64_t get_next_loop_count() {
    std::lock_guard<std::mutex> lk(loop_mutex);
    if (loop_count >= loop_max) return LOOP_END;
    return loop_count++;
  }

  uint64_t rand() {
    std::lock_guard<std::mutex> lk(prng_mutex);
    return prng.rand();
  }
  uint64_t rand(uint64_t n) { return rand() % n; }

  Learner::ValueAndPV search(Position& pos, Value alpha, Value beta, int depth) {
    return Learner::search(pos, alpha, beta, depth);
  }
  Learner::ValueAndPV qsearch(Position& pos, Value alpha, Value beta) { return Learner::qsearch(pos, alpha, beta); }

  Learner::JobSettings settings;
  std::function<void()> callback_func;
  int32_t callback_seconds = 600;
  uint64_t loop_max = 0;
  uint64_t loop_count = 0;
  std::mutex loop_mutex;
  PRNG prng;
  std::mutex prng_mutex;
  std::shared_ptr<std::vector<std::atomic<bool>>> thread_finished;
};
