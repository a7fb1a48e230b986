// Gradient accumulation into the float shadow of the KPPT tables, the
// AdaGrad update in one parallel region and saving the tables.
#include "evaluate_kppt_learn.h"

#include <immintrin.h>
#include <omp.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "atomic_float.h"
#include "data_path.h"
#include "position_gradient.h"
#include "evaluate_bona_piece.h"
#include "position.h"

namespace Eval {

using Learner::atomic_add;

Weight (*kk_w_)[SQ_NB] = nullptr;
Weight (*kkp_w_)[SQ_NB][KPPT_FEATURE_NB] = nullptr;
Weight (*kpp_w_)[KPPT_FEATURE_NB][KPPT_FEATURE_NB] = nullptr;

namespace {

int update_threads = 1;

// AdaGrad learning rate of the board component; the turn component learns at a quarter of it.
constexpr float ETA = 3.0f;

// The shadow arrays are calloc'ed: fresh zero pages that stay unmapped until
// written. Every write below is skipped when it would store the value already
// there, so zero table regions cost no memory.
template <typename T>
T* zero_alloc(size_t bytes) {
  return static_cast<T*>(std::calloc(1, bytes));
}

template <typename V>
void copy_in(Weight& wt, const V& v) {
  if (v[0] != 0) wt.w[0] = float(v[0]);
  if (v[1] != 0) wt.w[1] = float(v[1]);
}

// 1 / sqrt(x): the approximate reciprocal square root and one Newton step.
inline float rsqrt(float x) {
  const float y = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
  return y * (3.0f - x * y * y) * 0.5f;
}

inline void adagrad(Weight& wt) {
  if (wt.g[0] != 0) {
    wt.g2[0] += wt.g[0] * wt.g[0];
    wt.w[0] -= ETA * wt.g[0] * rsqrt(wt.g2[0]);
  }
  if (wt.g[1] != 0) {
    wt.g2[1] += wt.g[1] * wt.g[1];
    wt.w[1] -= (ETA / 4) * wt.g[1] * rsqrt(wt.g2[1]);
  }
  if (wt.g[0] != 0 || wt.g[1] != 0) wt.g[0] = wt.g[1] = 0;
}

inline void clamp_w(Weight& wt, float lo, float hi) {
  for (int i = 0; i < 2; ++i)
    if (wt.w[i] < lo) wt.w[i] = lo;
    else if (wt.w[i] > hi) wt.w[i] = hi;
}

Weight& kpp_at(uint64_t index) { return (&kpp_w_[0][0][0])[index]; }

uint64_t kpp_linear(int k, int a, int b) { return (uint64_t(k) * KPPT_FEATURE_NB + a) * KPPT_FEATURE_NB + b; }

}  // namespace

void init_grad() {
  if (kk_w_) return;
  kk_w_ = zero_alloc<Weight[SQ_NB]>(sizeof(KkWeights));
  kkp_w_ = zero_alloc<Weight[SQ_NB][KPPT_FEATURE_NB]>(sizeof(KkpWeights));
  kpp_w_ = zero_alloc<Weight[KPPT_FEATURE_NB][KPPT_FEATURE_NB]>(sizeof(KppWeights));
  if (!kk_w_ || !kkp_w_ || !kpp_w_) {
    std::cout << "info string Error! : failed to allocate the learning arrays" << std::endl;
    std::exit(1);
  }
  for (int a = 0; a < SQ_NB; ++a)
    for (int b = 0; b < SQ_NB; ++b) copy_in(kk_w_[a][b], kk[a][b]);
#pragma omp parallel for schedule(static) num_threads(update_threads)
  for (int k = 0; k < SQ_NB; ++k) {
    for (int k2 = 0; k2 < SQ_NB; ++k2)
      for (int f = 0; f < KPPT_FEATURE_NB; ++f) copy_in(kkp_w_[k][k2][f], kkp[k][k2][f]);
    for (int a = 0; a < KPPT_FEATURE_NB; ++a)
      for (int b = 0; b < KPPT_FEATURE_NB; ++b) copy_in(kpp_w_[k][a][b], kpp[k][a][b]);
  }
}

void release_grad() {
  std::free(kk_w_);
  std::free(kkp_w_);
  std::free(kpp_w_);
  kk_w_ = nullptr;
  kkp_w_ = nullptr;
  kpp_w_ = nullptr;
}

uint64_t get_kpp_index(Square k, BonaPiece a, BonaPiece b) {
  const Square mk = Mir(k);
  const BonaPiece ma = mir_piece[a], mb = mir_piece[b];
  return std::min({kpp_linear(k, a, b), kpp_linear(k, b, a), kpp_linear(mk, ma, mb), kpp_linear(mk, mb, ma)});
}

void add_grad(const Position& pos, Color rootColor, double delta) {
  assert(kk_w_);
  const float g = float(std::clamp(delta, -100.0, 100.0));
  const Learner::PositionGradient pg = Learner::position_gradient(pos, rootColor, g);
  const float gb = pg.board, gt = pg.turn;
  const Square bk = pg.bk, wk = pg.wk, iwk = pg.iwk;
  const BonaPiece *fb = pg.fb, *fw = pg.fw;

  atomic_add(kk_w_[bk][wk].g, gb, gt);
  for (int i = 0; i < PIECE_NUMBER_KING; ++i) {
    atomic_add(kkp_w_[bk][wk][fb[i]].g, gb, gt);
    for (int j = 0; j < i; ++j) {
      atomic_add(kpp_at(get_kpp_index(bk, fb[i], fb[j])).g, gb, gt);
      // The white king's KPP sum enters the board component negated.
      atomic_add(kpp_at(get_kpp_index(iwk, fw[i], fw[j])).g, -gb, gt);
    }
  }
}

void set_update_threads(int n) { update_threads = std::max(n, 1); }

void update_weights() {
  assert(kk_w_);

  // Three passes, each over rows no other thread touches, with the barrier
  // at the end of every worksharing loop between them.
#pragma omp parallel num_threads(update_threads)
  {
#pragma omp for schedule(static)
    for (int k1 = 0; k1 < SQ_NB; ++k1)
      for (int k2 = 0; k2 < SQ_NB; ++k2) {
        Weight& wt = kk_w_[k1][k2];
        adagrad(wt);
        clamp_w(wt, KK_W_MIN, KK_W_MAX);
        kk[k1][k2] = {int32_t(wt.w[0]), int32_t(wt.w[1])};
      }

      // Pass a owns [k][a][b] and [k][b][a] for b >= a: disjoint between values of a.
#pragma omp for schedule(static, 1)
    for (int a = 0; a < KPPT_FEATURE_NB; ++a)
      for (int k = 0; k < SQ_NB; ++k)
        for (int b = a; b < KPPT_FEATURE_NB; ++b) {
          Weight& wt = kpp_w_[k][a][b];
          Weight& tr = kpp_w_[k][b][a];
          if (tr.g[0] != 0 || tr.g[1] != 0) {
            wt.g[0] += tr.g[0];
            wt.g[1] += tr.g[1];
            tr.g[0] = tr.g[1] = 0;  // for a == b this clears the element's own gradient
          }
          adagrad(wt);
          clamp_w(wt, KPP_W_MIN, KPP_W_MAX);
          // Gradients reach only the canonical element of a class; it is
          // written into all four places, so the king on files 6-9 learns
          // too. The other members leave their places to it (no two
          // threads write one place: every place has one canonical owner).
          if (get_kpp_index(Square(k), BonaPiece(a), BonaPiece(b)) != kpp_linear(k, a, b)) continue;
          const ValueKpp v = {int16_t(wt.w[0]), int16_t(wt.w[1])};
          const Square mk = Mir(Square(k));
          kpp[k][a][b] = v;
          kpp[k][b][a] = v;
          kpp[mk][mir_piece[a]][mir_piece[b]] = v;
          kpp[mk][mir_piece[b]][mir_piece[a]] = v;
        }

        // Elements are independent: walk them in memory order.
#pragma omp for schedule(static)
    for (int k1 = 0; k1 < SQ_NB; ++k1)
      for (int k2 = 0; k2 < SQ_NB; ++k2)
        for (int a = 0; a < KPPT_FEATURE_NB; ++a) {
          Weight& wt = kkp_w_[k1][k2][a];
          adagrad(wt);
          clamp_w(wt, KPP_W_MIN, KPP_W_MAX);
          kkp[k1][k2][a] = {int32_t(wt.w[0]), int32_t(wt.w[1])};
        }
  }
}

bool save_eval(const std::string& save_dir, const std::string& name, std::string* folder_out) {
  const std::string folder = eval_file_path(DataPath::resolve_writable(save_dir), name);
  if (folder_out) *folder_out = folder;
  const bool ok = write_table_file(eval_file_path(folder, KK_FILE_NAME), kk, sizeof(KkTable)) &&
                  write_table_file(eval_file_path(folder, KKP_FILE_NAME), kkp, sizeof(KkpTable)) &&
                  write_table_file(eval_file_path(folder, KPP_FILE_NAME), kpp, sizeof(KppTable));
  if (ok) std::cout << "save_eval() finished. folder = " << folder << std::endl;
  else std::cout << "Error : save_eval() failed" << std::endl;
  return ok;
}

}  // namespace Eval
