// The evaluation sums cached in every StateInfo. Move making only marks
// them stale; the evaluation fills them, differentially when it can.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstdint>

#include "shogi.h"

namespace Eval {

// Table units per Value unit.
constexpr int EVAL_SCALE = 32;

// bkpp[0] holding this marks the sums of a StateInfo as not computed.
constexpr int32_t SUM_NOT_COMPUTED = 32003;

// Cached partial sums of one StateInfo, handled as one 8-lane vector of
// int32; the last two lanes carry nothing.
struct alignas(32) KpptSum {
  std::array<int32_t, 2> bkpp;    // KPP terms of the black king
  std::array<int32_t, 2> wkpp;    // KPP terms of the white king, white view
  std::array<int32_t, 2> kk_kkp;  // KK + all KKP + material * EVAL_SCALE (board)
  std::array<int32_t, 2> unused;

#ifdef __AVX2__
  __m256i m() const { return _mm256_load_si256(reinterpret_cast<const __m256i*>(this)); }
  void set(__m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(this), v); }

  KpptSum& operator+=(const KpptSum& o) {
    set(_mm256_add_epi32(m(), o.m()));
    return *this;
  }
  KpptSum& operator-=(const KpptSum& o) {
    set(_mm256_sub_epi32(m(), o.m()));
    return *this;
  }
#else
  KpptSum& operator+=(const KpptSum& o) { return lanes(o, 1); }
  KpptSum& operator-=(const KpptSum& o) { return lanes(o, -1); }
  // this += sign * o, lane by lane (the compiler vectorises it).
  KpptSum& lanes(const KpptSum& o, int32_t sign) {
    for (int i = 0; i < 2; ++i) {
      bkpp[i] += sign * o.bkpp[i];
      wkpp[i] += sign * o.wkpp[i];
      kk_kkp[i] += sign * o.kk_kkp[i];
      unused[i] += sign * o.unused[i];
    }
    return *this;
  }
#endif
  KpptSum operator+(const KpptSum& o) const {
    KpptSum r = *this;
    return r += o;
  }
  KpptSum operator-(const KpptSum& o) const {
    KpptSum r = *this;
    return r -= o;
  }

  bool computed() const { return bkpp[0] != SUM_NOT_COMPUTED; }
  void mark_not_computed() { bkpp[0] = SUM_NOT_COMPUTED; }

  // The value for side c to move, in table units (before dividing by EVAL_SCALE).
  int32_t sum(Color c) const {
    const int32_t board = bkpp[0] - wkpp[0] + kk_kkp[0];
    const int32_t turn = bkpp[1] + wkpp[1] + kk_kkp[1];
    return c == BLACK ? turn + board : turn - board;
  }
  // The evaluation value for side c to move (division truncates toward zero).
  Value value(Color c) const { return Value(sum(c) / EVAL_SCALE); }
};
static_assert(sizeof(KpptSum) == 32 && alignof(KpptSum) == 32, "KpptSum is one 256-bit vector");

}  // namespace Eval
