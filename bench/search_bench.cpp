// Search speed: nodes per second of fixed-depth iterative deepening on one
// thread (items/s = nodes/s), and the cost of draining the move picker.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "../tests/search_setup.h"
#include "search_positions.h"
#include "move_picker.h"
#include "movegen.h"
#include "position.h"
#include "search.h"
#include "search_limits.h"
#include "thread.h"
#include "tt.h"
#include "usi.h"
#include "usi_option.h"

namespace {

using BenchPositions::SEARCH;

void init_once() { SearchSetup::init_once(64); }

void BM_SearchFixedDepth(benchmark::State& state) {
  init_once();
  const char* sfen = SEARCH[state.range(0)];
  const int depth = int(state.range(1));
  MainThread* const th = SearchSetup::context().threads.main();
  uint64_t nodes = 0;
  for (auto _ : state) {
    // Resetting and setting up the root are repeated for every iteration but kept off the clock,
    // so each timed search starts from the same state instead of profiting from what the previous
    // one left.
    state.PauseTiming();
    SearchSetup::reset_search_state();
    Search::LimitsType limits;
    limits.depth = depth;
    SearchSetup::prepare_root(sfen, limits);
    state.ResumeTiming();

    // The qualified name bypasses any override in MainThread and runs the search directly on the
    // calling thread.
    th->Thread::search();
    nodes += th->root_pos.nodes_searched();
  }
  state.SetItemsProcessed(int64_t(nodes));
  state.counters["nodes"] = double(nodes) / double(state.iterations());
}
// Each pair is a position index and a depth: {2, 11} searches SEARCH[2] to depth 11.
BENCHMARK(BM_SearchFixedDepth)->Args({0, 16})->Args({1, 15})->Args({2, 11})->Unit(benchmark::kMillisecond);

void BM_MovePickerDrain(benchmark::State& state) {
  init_once();
  Position pos;
  pos.set(SEARCH[1]);
  pos.set_this_thread(SearchSetup::context().threads.main());
  Search::Stack stack[8];
  // The picker gets entry 5 of 8, so five zeroed entries lie below it and two above for lookups
  // relative to the current ply.
  std::memset(stack, 0, sizeof(stack));
  int64_t moves = 0;
  for (auto _ : state) {
    MovePicker mp(pos, MOVE_NONE, Depth(state.range(0)), stack + 5);
    for (Move m; (m = mp.next_move()) != MOVE_NONE;) {
      benchmark::DoNotOptimize(m);
      ++moves;
    }
  }
  // Items are moves handed out, not pickers drained, and the time includes constructing each
  // picker.
  state.SetItemsProcessed(moves);
}
BENCHMARK(BM_MovePickerDrain)->Arg(2)->Arg(8);

}  // namespace
