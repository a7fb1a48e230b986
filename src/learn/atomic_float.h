// Lock-free additions to floats that all learning workers update at once.
#pragma once

#include <cstdint>
#include <cstring>

namespace Learner {

typedef uint64_t __attribute__((may_alias)) FloatPairWord;
typedef uint32_t __attribute__((may_alias)) FloatWord;

// g[0] += a and g[1] += b as one 64-bit compare-and-swap (g 8-byte aligned).
inline void atomic_add(float* g, float a, float b) {
  FloatPairWord* p = reinterpret_cast<FloatPairWord*>(g);
  uint64_t old = __atomic_load_n(p, __ATOMIC_RELAXED);
  for (;;) {
    float f[2];
    std::memcpy(f, &old, 8);
    f[0] += a;
    f[1] += b;
    uint64_t next;
    std::memcpy(&next, f, 8);
    if (__atomic_compare_exchange_n(p, &old, next, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) return;
  }
}

// *n += 1.
inline void atomic_add_one(float* n) {
  FloatWord* p = reinterpret_cast<FloatWord*>(n);
  uint32_t old = __atomic_load_n(p, __ATOMIC_RELAXED);
  for (;;) {
    float f;
    std::memcpy(&f, &old, 4);
    f += 1.0f;
    uint32_t next;
    std::memcpy(&next, &f, 4);
    if (__atomic_compare_exchange_n(p, &old, next, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) return;
  }
}

}  // namespace Learner
