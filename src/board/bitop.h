// Bit operations on 64- and 32-bit words: the BMI1/BMI2 instructions when
// the build may use them, plain code for the portable build.
#pragma once

#include <immintrin.h>

#include <cstdint>

// Index of the lowest set bit; x must not be 0.
inline int lsb64(uint64_t x) {
#ifdef __BMI__
  return int(_tzcnt_u64(x));
#else
  return __builtin_ctzll(x);
#endif
}
inline int lsb32(uint32_t x) {
#ifdef __BMI__
  return int(_tzcnt_u32(x));
#else
  return __builtin_ctz(x);
#endif
}

// x with its lowest set bit cleared.
inline uint64_t clear_lsb(uint64_t x) {
#ifdef __BMI__
  return _blsr_u64(x);
#else
  return x & (x - 1);
#endif
}

inline int popcount64(uint64_t x) {
#ifdef __POPCNT__
  return int(_mm_popcnt_u64(x));
#else
  return __builtin_popcountll(x);
#endif
}

// The bits of v selected by mask, packed into the low bits in mask order.
inline uint64_t pext64(uint64_t v, uint64_t mask) {
#ifdef __BMI2__
  return _pext_u64(v, mask);
#else
  uint64_t r = 0;
  for (uint64_t bit = 1; mask; bit += bit, mask &= mask - 1)
    if (v & mask & (0 - mask)) r |= bit;
  return r;
#endif
}
