// Move generation by kind on a few typical positions, and perft (generation
// plus real move making at every leaf).
#include <benchmark/benchmark.h>

#include "bitboard.h"
#include "movegen.h"
#include "perft.h"
#include "position.h"
#include "startup.h"

namespace {

void setup_once() {
  static bool done = false;
  if (done) return;
  USI::init_tables();
  done = true;
}

const char* const POSITIONS[] = {
    "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",
    // middle game with pieces in hand and many moves
    "l6nl/5+P1gk/2np1S3/p1p4Pp/3P2Sp1/1PPb2P1P/P5GS1/R8/LN4bKL w GR5pnsg 1",
    // the position with the most moves
    "R8/2K1S1SSk/4B4/9/9/9/9/9/1L1L1L3 b RBGSNLP3g3n17p 1",
};

template <MOVE_GEN_TYPE T>
void BM_Generate(benchmark::State& state) {
  setup_once();
  Position pos;
  pos.set(POSITIONS[state.range(0)]);
  ExtMove buf[MOVE_LIST_CAPACITY];
  size_t n = 0;
  for (auto _ : state) {
    ExtMove* last = generate_moves<T>(pos, buf);
    benchmark::DoNotOptimize(last);
    n += size_t(last - buf);
  }
  state.counters["moves/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}
BENCHMARK_TEMPLATE(BM_Generate, GEN_NON_EVASIONS)->DenseRange(0, 2);
BENCHMARK_TEMPLATE(BM_Generate, GEN_LEGAL_ALL)->DenseRange(0, 2);
BENCHMARK_TEMPLATE(BM_Generate, GEN_CAPTURES_PAWN_PROMO)->DenseRange(0, 2);
BENCHMARK_TEMPLATE(BM_Generate, GEN_QUIET_CHECKS)->DenseRange(0, 2);
BENCHMARK_TEMPLATE(BM_Generate, GEN_CHECKS_ALL)->DenseRange(0, 2);

void BM_Evasions(benchmark::State& state) {
  setup_once();
  Position pos;
  pos.set("k8/9/9/9/9/4l4/9/3S1G3/4K4 b GNP 1");  // lance check with interpositions
  ExtMove buf[MOVE_LIST_CAPACITY];
  for (auto _ : state) benchmark::DoNotOptimize(generate_moves<GEN_EVASIONS>(pos, buf));
}
BENCHMARK(BM_Evasions);

void BM_Perft(benchmark::State& state) {
  setup_once();
  Position pos;
  pos.set(POSITIONS[0]);
  uint64_t nodes = 0;
  for (auto _ : state) nodes += PerftSolver::Perft<false>(pos, int(state.range(0))).nodes;
  state.counters["nodes/s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Perft)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
