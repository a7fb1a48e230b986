// Search speed: nodes per second of fixed-depth iterative deepening on one
// thread (items/s = nodes/s), and the cost of draining the move picker.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bitboard.h"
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

const char* const Positions[] = {
    "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",
    "ln1g3nl/1r1sk1gb1/p1ppppspp/1p4p2/9/2P1P1P2/PPBP1P1PP/2S1GS1R1/LN2KG1NL b Pp 1",
    "l6nl/5+P1gk/2np1S3/p1p4Pp/3P2Sp1/1PPb2P1P/P5GS1/R8/LN4bKL w RGgsn5p 1",
};

void init_once() {
  static bool done = false;
  if (done) return;
  USI::init(Options);
  Bitboards::init();
  Position::init();
  Search::init();
  TT.resize(64);
  Options["Threads"] = std::string("1");
  Threads.init();
  done = true;
}

void clear_search_state() {
  TT.clear();
  for (Thread* th : Threads) {
    th->history.clear();
    th->counter_moves.clear();
    th->from_to.clear();
    th->followup.clear();
  }
  Threads.main()->previous_score = VALUE_INFINITE;
}

void BM_SearchFixedDepth(benchmark::State& state) {
  init_once();
  const char* sfen = Positions[state.range(0)];
  const int depth = int(state.range(1));
  MainThread* th = Threads.main();
  uint64_t nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    clear_search_state();
    Search::LimitsType limits;
    limits.depth = depth;
    limits.silent = true;
    Search::Limits = limits;
    Search::Signals.stop = false;
    th->root_pos.set(sfen);
    th->root_pos.set_this_thread(th);
    th->root_moves.clear();
    for (const ExtMove& m : GenMoveList<GEN_LEGAL>(th->root_pos)) th->root_moves.emplace_back(m.move);
    th->root_depth = th->sel_depth = th->completed_depth = 0;
    state.ResumeTiming();

    th->Thread::search();
    nodes += th->root_pos.nodes_searched();
  }
  state.SetItemsProcessed(int64_t(nodes));
  state.counters["nodes"] = double(nodes) / double(state.iterations());
}
BENCHMARK(BM_SearchFixedDepth)
    ->Args({0, 16})
    ->Args({1, 15})
    ->Args({2, 11})
    ->Unit(benchmark::kMillisecond);

void BM_MovePickerDrain(benchmark::State& state) {
  init_once();
  Position pos;
  pos.set(Positions[1]);
  pos.set_this_thread(Threads.main());
  Search::Stack stack[8];
  std::memset(stack, 0, sizeof(stack));
  int64_t moves = 0;
  for (auto _ : state) {
    MovePicker mp(pos, MOVE_NONE, Depth(state.range(0)), stack + 5);
    for (Move m; (m = mp.next_move()) != MOVE_NONE;) {
      benchmark::DoNotOptimize(m);
      ++moves;
    }
  }
  state.SetItemsProcessed(moves);
}
BENCHMARK(BM_MovePickerDrain)->Arg(2)->Arg(8);

}  // namespace
