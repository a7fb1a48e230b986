// Search threads: the thread object, the main thread with the think driver
// and the pool that starts and stops them.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "move_picker_stats.h"
#include "polled.h"
#include "tt.h"
#include "position.h"
#include "search.h"
#include "search_limits.h"
#include "search_output.h"

struct SearchContext;

namespace Search {

struct SignalsType {
  std::atomic<bool> stop{false};
};

}  // namespace Search

// A search thread: sleeps in idle_loop until woken for a search. Thread 0 is
// the MainThread; the others (slaves) search the same root and share only
// the transposition table of their context.
struct Thread {
  Thread(SearchContext& context, size_t index);
  virtual ~Thread() = default;

  // Iterative deepening on root_pos / root_moves (defined with the search).
  virtual void search();

  void idle_loop();
  // Leave the idle loop and join the native thread.
  void terminate();
  // Hand-overs: wake the thread for a search / wait until it is idle again.
  void start_searching();
  void wait_for_search_finished();

  Position root_pos;
  Search::RootMoves root_moves;
  size_t pv_idx = 0;
  int sel_depth = 0;
  Polled<int> root_depth = 0;  // the main thread's is read by the slaves (depth limit)
  int completed_depth = 0;
  // The learner's quiescence searches bypass the shared table: entries
  // left by other tables (or other searches) would cut lines short and
  // change which leaf a record learns at. Probes and stores then use
  // scratch_tt_entry, which never hits.
  bool bypass_tt = false;
  TTEntry scratch_tt_entry{};
  std::atomic<bool> reset_calls;
  int calls_count = 0;

  ToPieceScores history;
  ToPieceMoves counter_moves;
  FromToScores from_to;
  FollowupScores followup;

  std::mutex mutex;
  std::condition_variable sleep_condition;
  bool exit = false;
  bool searching = false;
  size_t thread_index;
  // The engine whose pool, table, limits and stop flag this thread serves.
  SearchContext& ctx;
  std::thread native_thread;
};

struct MainThread : public Thread {
  explicit MainThread(SearchContext& context) : Thread(context, 0) {}
  void search() override { think(); }
  // Book, declaration, iterative deepening, best-thread choice, "bestmove".
  void think();

  Value previous_score = VALUE_INFINITE;
  bool easy_move_played = false;
  bool failed_low = false;
  double best_move_changes = 0.0;
  // The last principal-variation line shown, when it was the final line of
  // an iteration (depth 0 otherwise): the think driver shows the line of the
  // move it plays if the throttle held that back.
  int shown_depth = 0;
  Move shown_move = MOVE_NONE;
};

struct ThreadPool : public std::vector<Thread*> {
  // Range over the slave threads (elements 1..end).
  struct Slaves {
    explicit Slaves(ThreadPool* p) : pool(p) {}
    iterator begin() { return pool->begin() + 1; }
    iterator end() { return pool->end(); }
    ThreadPool* pool;
  };

  explicit ThreadPool(SearchContext& context) : slaves(this), ctx(context) {}
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Main thread plus slaves up to n threads in all.
  void init(size_t n);
  // Terminate and free every thread, the main thread last.
  void exit();

  MainThread* main() { return static_cast<MainThread*>(at(0)); }

  // Waits for the previous search, copies pos / limits, builds the root
  // moves and wakes the main thread. states stays shared with the search,
  // so a following "position" command cannot free records it reads.
  void start_thinking(const Position& pos, const Search::LimitsType& limits, const StateListPtr& states);
  // The main thread's root moves (all legal moves, or those of searchmoves),
  // copied with the root position to every other thread.
  void build_root_moves(const Position& pos, const Search::LimitsType& limits);

  // Resize the pool to n threads (at least one); only while no search runs.
  void set_size(size_t n);

  // True between start_thinking and the main thread's return to idle.
  bool is_searching();

  // Sum of all threads' node counters; approximate while searching.
  uint64_t nodes_searched() const;

  // Where the main thread's reports go; set by the front end before searching.
  Search::Output output;
  // The records of the position the last search was given, kept alive here
  // until the next search.
  StateListPtr setup_states;

  Slaves slaves;
  SearchContext& ctx;
};

namespace Search {

// Rows of 0/1: a slave skips iteration depths where its row says 1.
constexpr int HALF_DENSITY_ROWS = 20;
struct HalfDensityRow {
  int length;
  std::array<int, 8> flags;
};
inline constexpr std::array<HalfDensityRow, HALF_DENSITY_ROWS> HalfDensity = {{
    {2, {0, 1}},
    {2, {1, 0}},
    {4, {0, 0, 1, 1}},
    {4, {0, 1, 1, 0}},
    {4, {1, 1, 0, 0}},
    {4, {1, 0, 0, 1}},
    {6, {0, 0, 0, 1, 1, 1}},
    {6, {0, 0, 1, 1, 1, 0}},
    {6, {0, 1, 1, 1, 0, 0}},
    {6, {1, 1, 1, 0, 0, 0}},
    {6, {1, 1, 0, 0, 0, 1}},
    {6, {1, 0, 0, 0, 1, 1}},
    {8, {0, 0, 0, 0, 1, 1, 1, 1}},
    {8, {0, 0, 0, 1, 1, 1, 1, 0}},
    {8, {0, 0, 1, 1, 1, 1, 0, 0}},
    {8, {0, 1, 1, 1, 1, 0, 0, 0}},
    {8, {1, 1, 1, 1, 0, 0, 0, 0}},
    {8, {1, 1, 1, 0, 0, 0, 0, 1}},
    {8, {1, 1, 0, 0, 0, 0, 1, 1}},
    {8, {1, 0, 0, 0, 0, 1, 1, 1}},
}};

// Whether a slave skips this iteration; the main thread (index 0) never does.
bool skip_iteration(size_t thread_index, int root_depth, int game_ply);

}  // namespace Search
