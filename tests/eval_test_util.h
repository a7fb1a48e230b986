// Helpers of the evaluation tests: deterministic table fillers and a plain
// scalar reference of the KPPT sums.
#pragma once

#include <array>
#include <initializer_list>
#include <cstdint>
#include <thread>
#include <vector>

#include "evaluate_bona_piece.h"
#include "evaluate_kppt.h"
#include "evaluate_kppt_factors.h"
#include "position.h"

namespace EvalTest {

// Scrambles the key with the finalizer of MurmurHash3 and keeps the low 32 bits. It holds no
// state, so a key gives the same value on any thread and in any order.
inline uint32_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return uint32_t(x);
}
// Small values keep every sum far from int32 (and int16) overflow.
inline int32_t small(uint64_t key, uint64_t salt) {
  // The remainder is 0..400, so the result lies in -200..200; key 0 with salt 0 gives mix(0) = 0
  // and so -200. The 703 feature pairs of a position then add up to at most 140600 in size.
  return int32_t(mix(key * 0x9E3779B97F4A7C15ULL + salt) % 401) - 200;
}

// Run f(k) for k in 0..80 on a few threads.
template <typename F>
void for_each_king(F f) {
  // Thread t takes k = t, t + 4, t + 8 and so on, so each k is visited by one thread. f is copied
  // into the threads and may write the entries of its own k without a lock; anything shared
  // between kings would be a race.
  std::vector<std::thread> th;
  const int n = 4;
  for (int t = 0; t < n; ++t)
    th.emplace_back([=] {
      for (int k = t; k < SQ_NB; k += n) f(k);
    });
  for (auto& x : th) x.join();
}

inline void fill_kk(uint64_t seed) {
  // Has to come before the first write. The fillers that start with fill_kk rely on this call too,
  // and it is over before their threads start.
  Eval::make_tables_writable();
  for (int a = 0; a < SQ_NB; ++a)
    for (int b = 0; b < SQ_NB; ++b) Eval::kk[a][b] = {small(a * 81 + b, seed), small(a * 81 + b, seed + 1)};
}

// Unrelated random values everywhere.
inline void fill_random(uint64_t seed) {
  fill_kk(seed);
  for_each_king([=](int bk) {
    for (int wk = 0; wk < SQ_NB; ++wk)
      for (int f = 0; f < Eval::KPPT_FEATURE_NB; ++f) {
        // A number of its own for each entry makes the value independent of how the threads are
        // scheduled. The cast comes first so that the products are taken in 64 bits.
        const uint64_t i = (uint64_t(bk) * 81 + wk) * Eval::KPPT_FEATURE_NB + f;
        Eval::kkp[bk][wk][f] = {small(i, seed + 2), small(i, seed + 3)};
      }
    for (int a = 0; a < Eval::KPPT_FEATURE_NB; ++a)
      for (int b = 0; b < Eval::KPPT_FEATURE_NB; ++b) {
        const uint64_t i = (uint64_t(bk) * Eval::KPPT_FEATURE_NB + a) * Eval::KPPT_FEATURE_NB + b;
        Eval::kpp[bk][a][b] = {int16_t(small(i, seed + 4)), int16_t(small(i, seed + 5))};
      }
  });
}

// Tables on which the differential update is exact: kpp symmetric in its
// features with a zero diagonal, kkp colour-symmetric under inv_piece.
inline void fill_symmetric(uint64_t seed) {
  fill_kk(seed);
  for_each_king([=](int bk) {
    for (int wk = 0; wk < SQ_NB; ++wk)
      for (int f = 0; f < Eval::KPPT_FEATURE_NB; ++f) {
        const uint64_t i = (uint64_t(bk) * 81 + wk) * Eval::KPPT_FEATURE_NB + f;
        // Index of the same relation seen from the other side: both kings turned by 180 degrees
        // and swapped, and the feature inverted. Kings on 0 and 10 become 70 and 80.
        const uint64_t t = (uint64_t(80 - wk) * 81 + (80 - bk)) * Eval::KPPT_FEATURE_NB + Eval::inv_piece[f];
        // The lower index of the pair supplies the key for both entries. The board half changes
        // sign in the mirrored entry and the turn half doesn't. The two agree only if inv_piece is
        // its own inverse.
        if (i < t) Eval::kkp[bk][wk][f] = {small(i, seed + 2), small(i, seed + 3)};
        else Eval::kkp[bk][wk][f] = {-small(t, seed + 2), small(t, seed + 3)};
      }
    for (int a = 0; a < Eval::KPPT_FEATURE_NB; ++a)
      for (int b = 0; b < Eval::KPPT_FEATURE_NB; ++b) {
        // Ordering the pair gives (5, 3) and (3, 5) the same key, hence the same value.
        const int lo = a < b ? a : b, hi = a < b ? b : a;
        const uint64_t i = (uint64_t(bk) * Eval::KPPT_FEATURE_NB + lo) * Eval::KPPT_FEATURE_NB + hi;
        Eval::kpp[bk][a][b] =
            a == b ? Eval::ValueKpp{0, 0} : Eval::ValueKpp{int16_t(small(i, seed + 4)), int16_t(small(i, seed + 5))};
      }
  });
}

// Random values in the canonical factor elements of the groups always
// present and of the optional groups named, copied through their classes.
inline Eval::FactorTables random_factors(uint64_t seed, std::initializer_list<Eval::FactorGroup> optional = {}) {
  Eval::FactorTables t;
  for (const Eval::FactorGroup g : optional) t.enable(g);
  for (int g = 0; g < Eval::FACTOR_GROUP_NB; ++g) {
    if (!t.has(Eval::FactorGroup(g))) continue;
    std::vector<std::thread> th;
    // The four threads write disjoint elements, i modulo 4, of one group and are joined before the
    // next group starts.
    for (uint64_t part = 0; part < 4; ++part)
      th.emplace_back([&t, g, part, seed] {
        for (uint64_t i = part; i < Eval::FACTOR_SIZE[g]; i += 4)
          t.set(Eval::FactorGroup(g), i, {small(i, seed + 2 * g), small(i, seed + 2 * g + 1)});
      });
    for (auto& x : th) x.join();
  }
  // The loop above fills every element independently, so this must run last to make the members of
  // a class agree.
  Eval::complete_factor_classes(t, 4);
  return t;
}

inline void fill_from_random_factors(uint64_t seed, std::initializer_list<Eval::FactorGroup> optional = {}) {
  Eval::expand_factors(random_factors(seed, optional), 4);
}

inline void clear_tables() {
  Eval::make_tables_writable();
  for (int a = 0; a < SQ_NB; ++a)
    for (int b = 0; b < SQ_NB; ++b) Eval::kk[a][b] = {0, 0};
  for_each_king([](int k) {
    for (int wk = 0; wk < SQ_NB; ++wk)
      for (int f = 0; f < Eval::KPPT_FEATURE_NB; ++f) Eval::kkp[k][wk][f] = {0, 0};
    for (int a = 0; a < Eval::KPPT_FEATURE_NB; ++a)
      for (int b = 0; b < Eval::KPPT_FEATURE_NB; ++b) Eval::kpp[k][a][b] = {0, 0};
  });
}

// The sums by the obvious loops, in 64 bits.
struct RefSum {
  // Index 0 is the board half, index 1 the turn half.
  std::array<int64_t, 2> bkpp{}, wkpp{}, kk_kkp{};
};

inline RefSum reference_sum(const Position& pos) {
  RefSum r;
  const Square bk = pos.king_square(BLACK), wk = pos.king_square(WHITE);
  const Eval::EvalFeatureList& l = *pos.eval_list();
  r.kk_kkp = {Eval::kk[bk][wk][0], Eval::kk[bk][wk][1]};
  for (int i = 0; i < 38; ++i) {
    const auto& k = Eval::kkp[bk][wk][l.black_view[i]];
    r.kk_kkp[0] += k[0];
    r.kk_kkp[1] += k[1];
    // j < i takes each unordered pair once, 38 * 37 / 2 = 703 of them, and never reads the
    // diagonal.
    for (int j = 0; j < i; ++j) {
      const auto& b = Eval::kpp[bk][l.black_view[i]][l.black_view[j]];
      // White's sum uses the same table from White's side, so its king is turned by 180 degrees:
      // square 10 is looked up as 70.
      const auto& w = Eval::kpp[80 - wk][l.white_view[i]][l.white_view[j]];
      r.bkpp[0] += b[0];
      r.bkpp[1] += b[1];
      r.wkpp[0] += w[0];
      r.wkpp[1] += w[1];
    }
  }
  r.kk_kkp[0] += int64_t(pos.state()->material) * Eval::EVAL_SCALE;
  return r;
}

inline int reference_value(const RefSum& r, Color stm) {
  // wkpp is counted from White's side, so its board half is subtracted while the turn halves add.
  // With board 300 and turn 20, Black to move gets 320 and White -280 before the division, which
  // truncates towards zero.
  const int64_t board = r.bkpp[0] - r.wkpp[0] + r.kk_kkp[0];
  const int64_t turn = r.bkpp[1] + r.wkpp[1] + r.kk_kkp[1];
  return int((stm == BLACK ? turn + board : turn - board) / Eval::EVAL_SCALE);
}

inline bool same(const Eval::KpptSum& s, const RefSum& r) {
  // All six halves are compared, so errors that would cancel out in the final value still show.
  return s.bkpp[0] == r.bkpp[0] && s.bkpp[1] == r.bkpp[1] && s.wkpp[0] == r.wkpp[0] && s.wkpp[1] == r.wkpp[1] &&
         s.kk_kkp[0] == r.kk_kkp[0] && s.kk_kkp[1] == r.kk_kkp[1];
}

}  // namespace EvalTest
