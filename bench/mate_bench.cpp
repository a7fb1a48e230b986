// Cost of the mate detectors on pseudo-random positions (the generator of the
// mate tests): mean time per call of mate1ply and of weak_mate_n_ply.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bitboard.h"
#include "mate1ply_sweep.h"
#include "mate_n_ply.h"
#include "position.h"
#include "startup.h"

namespace {

// 2048 positions (kept small enough to stay in cache): half from random games,
// half built around the kings.
const std::vector<std::string>& sample() {
  static std::vector<std::string> sfens;
  if (sfens.empty()) {
    USI::init_tables();
    MateSweep::random_positions(2024, 2048, [](Position& pos) { sfens.push_back(pos.sfen()); });
  }
  return sfens;
}

// range(0): 0 all, 1 random games only, 2 built positions only.
std::vector<std::unique_ptr<Position>> positions(int which) {
  const auto& s = sample();
  const size_t half = s.size() / 2;
  const size_t begin = which == 2 ? half : 0, end = which == 1 ? half : s.size();
  std::vector<std::unique_ptr<Position>> v;
  for (size_t i = begin; i < end; ++i) {
    v.push_back(std::make_unique<Position>());
    v.back()->set(s[i]);
  }
  return v;
}

void BM_Mate1Ply(benchmark::State& state) {
  auto v = positions(int(state.range(0)));
  size_t found = 0;
  for (auto _ : state)
    for (auto& p : v) {
      const Move m = is_mate_in_1ply(*p);
      found += m != MOVE_NONE;
      benchmark::DoNotOptimize(m);
    }
  state.SetItemsProcessed(int64_t(state.iterations() * v.size()));
  // Inverted rate of size / 1e9 calls: nanoseconds per call.
  state.counters["ns_per_call"] = benchmark::Counter(
      double(v.size()) / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["mates"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_Mate1Ply)->Arg(0)->Arg(1)->Arg(2);

void BM_WeakMateNPly(benchmark::State& state) {
  auto v = positions(0);
  const int ply = int(state.range(0));
  for (auto _ : state)
    for (auto& p : v) benchmark::DoNotOptimize(weak_mate_n_ply(*p, ply));
  state.SetItemsProcessed(int64_t(state.iterations() * v.size()));
  state.counters["ns_per_call"] = benchmark::Counter(
      double(v.size()) / 1e9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WeakMateNPly)->Arg(3)->Arg(5);

}  // namespace
