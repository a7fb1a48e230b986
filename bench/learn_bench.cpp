// Learning speed on one thread: the gradient of one position (items/s =
// positions/s) and the whole work of one training record, every legal move
// searched at depth 0-2 and its leaf given a gradient (items/s = records/s).
#include <benchmark/benchmark.h>

#include <string>

#include "bitboard.h"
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

const char* const Positions[] = {
    "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",
    "ln1g3nl/1r1sk1gb1/p1ppppspp/1p4p2/9/2P1P1P2/PPBP1P1PP/2S1GS1R1/LN2KG1NL b Pp 1",
    "l6nl/5+P1gk/2np1S3/p1p4Pp/3P2Sp1/1PPb2P1P/P5GS1/R8/LN4bKL w RGgsn5p 1",
};

void init_once() {
  static bool done = false;
  if (done) return;
  if (Options.empty()) USI::init(Options);
  Bitboards::init();
  Position::init();
  Search::init();
  Tessarine2016Late::init_reduction_tables();
  TT.resize(64);
  if (Threads.empty()) {
    Options["Threads"] = std::string("1");
    Threads.init();
  }
  Eval::init_mir_inv_tables();
  Eval::init_grad();  // zero tables: the shadow stays mostly unmapped
  done = true;
}

Position& root(const char* sfen) {
  Position& pos = Threads.main()->root_pos;
  pos.set(sfen);
  pos.set_this_thread(Threads.main());
  return pos;
}

void BM_AddGrad(benchmark::State& state) {
  init_once();
  Position& pos = root(Positions[state.range(0)]);
  for (auto _ : state) Eval::add_grad(pos, BLACK, 0.01);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddGrad)->DenseRange(0, 2);

void BM_LearnOneRecord(benchmark::State& state) {
  init_once();
  Position& pos = root(Positions[state.range(0)]);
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
