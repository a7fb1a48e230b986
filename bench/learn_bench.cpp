// Learning speed on one thread: the gradient of one position (items/s =
// positions/s) and the whole work of one training record, every legal move
// searched at depth 0-2 and its leaf given a gradient (items/s = records/s).
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/search_setup.h"
#include "search_positions.h"
#include "evaluate_bona_piece.h"
#include "evaluate_kppt_learn.h"
#include "learner.h"
#include "movegen.h"
#include "position.h"
#include "search.h"
#include "thread.h"
#include "tt.h"
#include "usi.h"
#include "usi_option.h"

namespace {

using BenchPositions::SEARCH;

void init_once() {
  static bool done = false;
  if (done) return;
  SearchSetup::init_once(64);
  Eval::init_mir_inv_tables();
  Eval::init_grad();  // zero tables: the shadow stays mostly unmapped
  done = true;
}

void BM_AddGrad(benchmark::State& state) {
  init_once();
  Position& pos = SearchSetup::set_root(SEARCH[state.range(0)]);
  for (auto _ : state) Eval::add_grad(pos, BLACK, 0.01);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddGrad)->DenseRange(0, 2);

void BM_LearnOneRecord(benchmark::State& state) {
  init_once();
  Position& pos = SearchSetup::set_root(SEARCH[state.range(0)]);
  PRNG prng(20160101);
  StateInfo st[MAX_PLY + 2];
  for (auto _ : state) {
    for (const ExtMove& e : GenMoveList<GEN_LEGAL>(pos)) {
      pos.do_move(e.move, st[0]);
      const Learner::ValueAndPV r = Learner::search(pos, -VALUE_INFINITE, VALUE_INFINITE, int(prng.rand() % 3));
      if (r.first >= -1999) {
        size_t n = 0;
        for (Move m : r.second) pos.do_move(m, st[1 + n++]);
        Eval::add_grad(pos, BLACK, 0.01);
        while (n > 0) pos.undo_move(r.second[--n]);
      }
      pos.undo_move(e.move);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LearnOneRecord)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
