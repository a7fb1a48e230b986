// Cost of a transposition-table probe: mostly one cache-line fetch once the
// table is larger than the caches.
#include <benchmark/benchmark.h>

#include <vector>

#include "tt.h"

namespace {

void BM_TTProbe(benchmark::State& state) {
  TranspositionTable tt;
  tt.resize(size_t(state.range(0)));
  tt.clear();
  tt.new_search();

  PRNG prng(20161001);
  std::vector<Key> keys(1 << 16);
  for (Key& k : keys) k = prng.rand();
  // Half of the probed keys are stored, so hits and misses mix.
  for (size_t i = 0; i < keys.size(); i += 2) {
    bool found;
    tt.probe(keys[i], found)->save(keys[i], Value(10), BOUND_EXACT, 8, Move(0x123), Value(5), tt.generation());
  }

  size_t i = 0;
  for (auto _ : state) {
    bool found;
    TTEntry* e = tt.probe(keys[i++ & (keys.size() - 1)], found);
    benchmark::DoNotOptimize(e);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TTProbe)->Arg(1)->Arg(16)->Arg(1024);

void BM_TTHashfull(benchmark::State& state) {
  TranspositionTable tt;
  tt.resize(16);
  tt.clear();
  for (auto _ : state) benchmark::DoNotOptimize(tt.hashfull());
}
BENCHMARK(BM_TTHashfull);

}  // namespace
