// Probe cost when the cluster is not cached: keys spread over a table much
// larger than the caches, each probed once per pass.
#include <benchmark/benchmark.h>

#include "tt.h"

namespace {

void BM_TTProbeCold(benchmark::State& state) {
  TranspositionTable tt;
  tt.resize(size_t(state.range(0)));
  tt.clear();
  tt.new_search();
  // Fill every cluster so that probes read real entries.
  for (uint64_t i = 0; i < tt.get_cluster_count() * 3; ++i) {
    const Key k = (i * 0x9E3779B97F4A7C15ULL) | (Key(1) << 63);
    bool found;
    tt.probe(k, found)->save(k, Value(1), BOUND_LOWER, 4, Move(0x101), Value(0), tt.generation());
  }
  uint64_t i = 0;
  for (auto _ : state) {
    // An odd multiplier visits the clusters in a cache-hostile order.
    const Key k = ++i * 0xD1B54A32D192ED03ULL;
    bool found;
    TTEntry* e = tt.probe(k, found);
    benchmark::DoNotOptimize(e);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TTProbeCold)->Arg(16)->Arg(1024);

}  // namespace
