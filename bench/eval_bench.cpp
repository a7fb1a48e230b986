// Evaluation costs: differential update of one move against the full
// computation, and loading the three table files.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <filesystem>
#include <string>

#include "../tests/eval_test_util.h"
#include "bitboard.h"
#include "evaluate_kppt.h"
#include "movegen.h"
#include "position.h"
#include "startup.h"

namespace {

// Tables with real memory behind them (untouched pages all map to one zero page).
void setup_once() {
  static bool done = false;
  if (done) return;
  USI::init_tables();
  Eval::init_mir_inv_tables();
  EvalTest::fill_symmetric(3);
  done = true;
}

enum Kind { QUIET, CAPTURE, KING_MOVE };

// First legal move of the kind: a non-king board move to an empty square,
// a non-king capture, or a king move.
Move find_move(const Position& pos, Kind k) {
  for (const ExtMove& e : GenMoveList<GEN_LEGAL_ALL>(pos)) {
    const Move m = e.move;
    if (is_drop(m)) continue;
    const bool king = move_from(m) == pos.king_square(pos.side_to_move());
    if ((k == KING_MOVE) == king && (k == CAPTURE) == pos.capture(m)) return m;
  }
  return MOVE_NONE;
}

// A middle-game position and one move of each kind from it.
const char* const SFEN = "l6nl/5+P1gk/2np1S3/p1p4Pp/3P2Sp1/1PPb2P1P/P5GS1/R8/LN4bKL w RGgsn5p 1";

void diff_bench(benchmark::State& state, Kind kind) {
  setup_once();
  Position pos;
  pos.set(SFEN);
  const Move m = find_move(pos, kind);
  if (m == MOVE_NONE) {
    state.SkipWithError("no such move");
    return;
  }
  StateInfo si;
  pos.do_move(m, si);
  for (auto _ : state) {
    pos.state()->kppt_sum.mark_not_computed();
    Eval::evaluate_body(pos);
    benchmark::DoNotOptimize(pos.state()->kppt_sum);
  }
}

void BM_EvalDiffNonKingMove(benchmark::State& state) { diff_bench(state, QUIET); }
void BM_EvalDiffCapture(benchmark::State& state) { diff_bench(state, CAPTURE); }
void BM_EvalDiffKingMove(benchmark::State& state) { diff_bench(state, KING_MOVE); }

void BM_EvalFull(benchmark::State& state) {
  setup_once();
  Position pos;
  pos.set(SFEN);
  for (auto _ : state) benchmark::DoNotOptimize(Eval::compute_eval(pos));
}

// From the build directory's default "eval" (run the benchmarks there);
// the first iteration may still read from disk.
void BM_LoadEval(benchmark::State& state) {
  setup_once();
  if (!std::filesystem::exists(Eval::eval_file_path("eval", Eval::KPP_FILE_NAME))) {
    state.SkipWithError("no eval directory in the working directory");
    return;
  }
  for (auto _ : state) Eval::load_eval_impl("eval");
}

// The first load of a process: the table pages are handed back before each
// round, so the read also pays for faulting in fresh zero pages.
void BM_LoadEvalFirstTouch(benchmark::State& state) {
  setup_once();
  if (!std::filesystem::exists(Eval::eval_file_path("eval", Eval::KPP_FILE_NAME))) {
    state.SkipWithError("no eval directory in the working directory");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    madvise(Eval::kk, sizeof(Eval::KkTable), MADV_DONTNEED);
    madvise(Eval::kkp, sizeof(Eval::KkpTable), MADV_DONTNEED);
    madvise(Eval::kpp, sizeof(Eval::KppTable), MADV_DONTNEED);
    state.ResumeTiming();
    Eval::load_eval_impl("eval");
  }
}

BENCHMARK(BM_EvalDiffNonKingMove);
BENCHMARK(BM_EvalDiffCapture);
BENCHMARK(BM_EvalDiffKingMove);
BENCHMARK(BM_EvalFull);
BENCHMARK(BM_LoadEval)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_LoadEvalFirstTouch)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
