// Square sets: two 64-bit words (squares 0..62 and 63..80) and the effect
// tables filled once by Bitboards::init.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <ostream>

#include "bitop.h"
#include "shogi.h"

struct alignas(16) Bitboard {
  // The two words, also seen as one 128-bit vector for the set operations.
  union {
    uint64_t p[2];
    __m128i m;
  };

  Bitboard() = default;
  constexpr Bitboard(uint64_t p0, uint64_t p1) : p{p0, p1} {}
  explicit Bitboard(Square sq);
  explicit Bitboard(__m128i v) : m(v) {}

  // Scalar: pop() loops write the words one at a time, and a vector read
  // right after such a write would stall on store forwarding.
  explicit operator bool() const { return (p[0] | p[1]) != 0; }
  bool is_zero() const { return (p[0] | p[1]) == 0; }
  // Both words or-ed into one (used by the slider indexes).
  uint64_t merge() const { return p[0] | p[1]; }
  // Do the two sets intersect?
  bool test(const Bitboard& b) const { return !_mm_testz_si128(m, b.m); }
  bool test(Square sq) const;

  int pop_count() const { return int(popcount64(p[0]) + popcount64(p[1])); }
  bool more_than_one() const;

  // Remove and return the lowest square (word 0 first).
  Square pop() {
    if (p[0]) {
      Square s = Square(lsb64(p[0]));
      p[0] &= p[0] - 1;
      return s;
    }
    Square s = Square(lsb64(p[1]) + 63);
    p[1] &= p[1] - 1;
    return s;
  }
  // Lowest square without removing it; the set must not be empty.
  Square lsb() const { return p[0] ? Square(lsb64(p[0])) : Square(lsb64(p[1]) + 63); }
  // Pop from a set known to be non-empty in word 0 / word 1 only.
  Square pop_from_p0() {
    Square s = Square(lsb64(p[0]));
    p[0] &= p[0] - 1;
    return s;
  }
  Square pop_from_p1() {
    Square s = Square(lsb64(p[1]) + 63);
    p[1] &= p[1] - 1;
    return s;
  }

  Bitboard& operator|=(const Bitboard& b) {
    m = _mm_or_si128(m, b.m);
    return *this;
  }
  Bitboard& operator&=(const Bitboard& b) {
    m = _mm_and_si128(m, b.m);
    return *this;
  }
  Bitboard& operator^=(const Bitboard& b) {
    m = _mm_xor_si128(m, b.m);
    return *this;
  }
  Bitboard& operator|=(Square sq);
  Bitboard& operator^=(Square sq);
  Bitboard operator|(const Bitboard& b) const { return Bitboard(_mm_or_si128(m, b.m)); }
  Bitboard operator&(const Bitboard& b) const { return Bitboard(_mm_and_si128(m, b.m)); }
  Bitboard operator^(const Bitboard& b) const { return Bitboard(_mm_xor_si128(m, b.m)); }
  Bitboard operator~() const { return Bitboard(~p[0] & 0x7FFFFFFFFFFFFFFFULL, ~p[1] & 0x3FFFFULL); }
  Bitboard operator|(Square sq) const;
  Bitboard operator&(Square sq) const;
  Bitboard operator^(Square sq) const;
  // this & ~b
  Bitboard and_not(const Bitboard& b) const { return Bitboard(_mm_andnot_si128(b.m, m)); }
  bool operator==(const Bitboard& b) const {
    const __m128i x = _mm_xor_si128(m, b.m);
    return _mm_testz_si128(x, x);
  }
  bool operator!=(const Bitboard& b) const { return !(*this == b); }
};

// Call f(sq) for every square of b in increasing order.
template <typename F>
inline void foreach_bb(Bitboard b, F f) {
  while (b.p[0]) {
    Square s = Square(lsb64(b.p[0]));
    b.p[0] &= b.p[0] - 1;
    f(s);
  }
  while (b.p[1]) {
    Square s = Square(lsb64(b.p[1]) + 63);
    b.p[1] &= b.p[1] - 1;
    f(s);
  }
}

std::ostream& operator<<(std::ostream& os, const Bitboard& b);

// ---------------------------------------------------------------- constants
extern const Bitboard ZERO_BB, ALL_BB;
extern const Bitboard FILE1_BB, FILE2_BB, FILE3_BB, FILE4_BB, FILE5_BB, FILE6_BB, FILE7_BB, FILE8_BB, FILE9_BB;
extern const Bitboard RANK1_BB, RANK2_BB, RANK3_BB, RANK4_BB, RANK5_BB, RANK6_BB, RANK7_BB, RANK8_BB, RANK9_BB;
extern Bitboard FILE_BB[FILE_NB];
extern Bitboard RANK_BB[RANK_NB];
extern const Bitboard EnemyField[COLOR_NB];  // ranks 1-3 for BLACK, 7-9 for WHITE

// ---------------------------------------------------------------- tables
extern Bitboard SquareBB[SQ_NB_PLUS1];
inline Bitboard::Bitboard(Square sq) : Bitboard(SquareBB[sq]) {}
inline bool Bitboard::test(Square sq) const { return test(SquareBB[sq]); }
inline Bitboard& Bitboard::operator|=(Square sq) { return *this |= SquareBB[sq]; }
inline Bitboard& Bitboard::operator^=(Square sq) { return *this ^= SquareBB[sq]; }
inline Bitboard Bitboard::operator|(Square sq) const { return *this | SquareBB[sq]; }
inline Bitboard Bitboard::operator&(Square sq) const { return *this & SquareBB[sq]; }
inline Bitboard Bitboard::operator^(Square sq) const { return *this ^ SquareBB[sq]; }
inline bool Bitboard::more_than_one() const {
  return (clear_lsb(p[0]) != 0) || (clear_lsb(p[1]) != 0) || (p[0] != 0 && p[1] != 0);
}
inline Bitboard operator|(Square sq, const Bitboard& b) { return b | sq; }
inline Bitboard operator&(Square sq, const Bitboard& b) { return b & sq; }

extern Bitboard InFrontBB[COLOR_NB][RANK_NB];

// StepEffectsBB slots.
// clang-format off
enum StepEffectSlot : int {
  PIECE_TYPE_CHECK_PAWN = 0, PIECE_TYPE_CHECK_LANCE, PIECE_TYPE_CHECK_KNIGHT, PIECE_TYPE_CHECK_SILVER,
  PIECE_TYPE_CHECK_BISHOP, PIECE_TYPE_CHECK_ROOK, PIECE_TYPE_CHECK_GOLD, PIECE_TYPE_CHECK_KING,
  PIECE_TYPE_CHECK_ROOK_BISHOP, PIECE_TYPE_CHECK_CROSS, PIECE_TYPE_CHECK_DIAG, PIECE_TYPE_CHECK_NB = 16
};
// clang-format on
extern Bitboard StepEffectsBB[SQ_NB_PLUS1][COLOR_NB][PIECE_TYPE_CHECK_NB];

extern Bitboard LanceEffect[COLOR_NB][SQ_NB_PLUS1][128];
extern int Slide[SQ_NB_PLUS1];

extern Bitboard RookEffectMask[SQ_NB_PLUS1];
extern Bitboard BishopEffectMask[SQ_NB_PLUS1];
extern int RookEffectIndex[SQ_NB_PLUS1];
extern int BishopEffectIndex[SQ_NB_PLUS1];
constexpr int ROOK_EFFECT_NB = 495616;
constexpr int BISHOP_EFFECT_NB = 20224;
// One extra empty entry each: lookups from SQ_NB (no king) land there.
extern Bitboard RookEffect[ROOK_EFFECT_NB + 1];
extern Bitboard BishopEffect[BISHOP_EFFECT_NB + 1];

extern Bitboard BetweenBB[SQ_NB_PLUS1][SQ_NB_PLUS1];
extern Bitboard LineBB[SQ_NB_PLUS1][SQ_NB_PLUS1];

// Union over t in T of the step effect in slot x of colour c from t: the
// squares from which a piece of the other colour reaches T in one step.
inline Bitboard step_origins(const Bitboard& T, Color c, int x) {
  Bitboard r = ZERO_BB;
  foreach_bb(T, [&](Square t) { r |= StepEffectsBB[t][c][x]; });
  return r;
}

// Slots of CheckCandidateBB: the kind of the checking piece.
// clang-format off
enum CheckCandidateSlot : int {
  CHECK_CAND_PAWN, CHECK_CAND_LANCE, CHECK_CAND_KNIGHT, CHECK_CAND_SILVER,
  CHECK_CAND_BISHOP, CHECK_CAND_HORSE, CHECK_CAND_GOLD, CHECK_CAND_KING,
  CHECK_CAND_SLOT_NB
};
// clang-format on
// Candidate origin squares of checking moves: [king square][slot][colour of the
// mover]. CHECK_CAND_KING holds the squares within two king steps.
extern Bitboard CheckCandidateBB[SQ_NB_PLUS1][CHECK_CAND_SLOT_NB][COLOR_NB];

extern Bitboard PAWN_DROP_MASK_BB[512][COLOR_NB];

namespace Effect8 {
// clang-format off
enum Directions : uint8_t {
  DIRECTIONS_ZERO = 0,
  DIRECTIONS_RU = 1, DIRECTIONS_R = 2, DIRECTIONS_RD = 4, DIRECTIONS_U = 8,
  DIRECTIONS_D = 16, DIRECTIONS_LU = 32, DIRECTIONS_L = 64, DIRECTIONS_LD = 128,
  DIRECTIONS_DIAG = 0xA5, DIRECTIONS_RANK = 0x42, DIRECTIONS_FILE = 0x18,
};
// clang-format on
enum Direct : int { DIRECT_RU, DIRECT_R, DIRECT_RD, DIRECT_U, DIRECT_D, DIRECT_LU, DIRECT_L, DIRECT_LD, DIRECT_NB };
constexpr int DirectToDelta[DIRECT_NB] = {-10, -9, -8, -1, +1, +8, +9, +10};
extern uint8_t direc_table[SQ_NB_PLUS1][SQ_NB_PLUS1];
inline Directions directions_of(Square from, Square to) { return Directions(direc_table[from][to]); }
// Lowest direction of a non-empty set.
inline Direct pop_directions(Directions d) { return Direct(lsb32(d)); }
inline bool aligned(Square a, Square b, Square c) {
  Directions d = directions_of(a, b);
  return d && d == directions_of(a, c);
}
}  // namespace Effect8

namespace Bitboards {
void init();
}

// ---------------------------------------------------------------- lookups
inline Bitboard lanceEffect(Color c, Square sq, const Bitboard& occ) {
  int idx = int((occ.p[sq >= 63 ? 1 : 0] >> Slide[sq]) & 0x7f);
  return LanceEffect[c][sq][idx];
}
inline Bitboard bishopEffect(Square sq, const Bitboard& occ) {
  const Bitboard& m = BishopEffectMask[sq];
  uint64_t v = (occ.p[0] & m.p[0]) | (occ.p[1] & m.p[1]);
  return BishopEffect[BishopEffectIndex[sq] + pext64(v, m.p[0] | m.p[1])];
}
inline Bitboard rookEffect(Square sq, const Bitboard& occ) {
  const Bitboard& m = RookEffectMask[sq];
  uint64_t v = (occ.p[0] & m.p[0]) | (occ.p[1] & m.p[1]);
  return RookEffect[RookEffectIndex[sq] + pext64(v, m.p[0] | m.p[1])];
}
inline Bitboard kingEffect(Square sq) { return StepEffectsBB[sq][BLACK][PIECE_TYPE_CHECK_KING]; }
inline Bitboard pawnEffect(Color c, Square sq) { return StepEffectsBB[sq][c][PIECE_TYPE_CHECK_PAWN]; }
inline Bitboard knightEffect(Color c, Square sq) { return StepEffectsBB[sq][c][PIECE_TYPE_CHECK_KNIGHT]; }
inline Bitboard silverEffect(Color c, Square sq) { return StepEffectsBB[sq][c][PIECE_TYPE_CHECK_SILVER]; }
inline Bitboard goldEffect(Color c, Square sq) { return StepEffectsBB[sq][c][PIECE_TYPE_CHECK_GOLD]; }
inline Bitboard lanceStepEffect(Color c, Square sq) { return StepEffectsBB[sq][c][PIECE_TYPE_CHECK_LANCE]; }
inline Bitboard bishopStepEffect(Square sq) { return StepEffectsBB[sq][BLACK][PIECE_TYPE_CHECK_BISHOP]; }
inline Bitboard rookStepEffect(Square sq) { return StepEffectsBB[sq][BLACK][PIECE_TYPE_CHECK_ROOK]; }
inline Bitboard crossEffect(Square sq) { return StepEffectsBB[sq][BLACK][PIECE_TYPE_CHECK_CROSS]; }
inline Bitboard diagEffect(Square sq) { return StepEffectsBB[sq][BLACK][PIECE_TYPE_CHECK_DIAG]; }
inline Bitboard horseEffect(Square sq, const Bitboard& occ) { return bishopEffect(sq, occ) | kingEffect(sq); }
inline Bitboard dragonEffect(Square sq, const Bitboard& occ) { return rookEffect(sq, occ) | kingEffect(sq); }
inline Bitboard queenStepEffect(Square sq) { return StepEffectsBB[sq][BLACK][PIECE_TYPE_CHECK_ROOK_BISHOP]; }

// Effect of piece pc on sq with occupancy occ (codes 0 and 16 give the empty set).
// Inline: the generators call it once per piece.
// clang-format off
inline Bitboard effects_from(Piece pc, Square sq, const Bitboard& occ) {
  switch (pc) {
    case B_PAWN: case W_PAWN: return pawnEffect(color_of(pc), sq);
    case B_LANCE: case W_LANCE: return lanceEffect(color_of(pc), sq, occ);
    case B_KNIGHT: case W_KNIGHT: return knightEffect(color_of(pc), sq);
    case B_SILVER: case W_SILVER: return silverEffect(color_of(pc), sq);
    case B_GOLD: case W_GOLD:
    case B_PRO_PAWN: case W_PRO_PAWN:
    case B_PRO_LANCE: case W_PRO_LANCE:
    case B_PRO_KNIGHT: case W_PRO_KNIGHT:
    case B_PRO_SILVER: case W_PRO_SILVER: return goldEffect(color_of(pc), sq);
    case B_BISHOP: case W_BISHOP: return bishopEffect(sq, occ);
    case B_ROOK: case W_ROOK: return rookEffect(sq, occ);
    case B_KING: case W_KING: return kingEffect(sq);
    case B_HORSE: case W_HORSE: return horseEffect(sq, occ);
    case B_DRAGON: case W_DRAGON: return dragonEffect(sq, occ);
    case B_QUEEN: case W_QUEEN: return kingEffect(sq) | rookEffect(sq, occ) | bishopEffect(sq, occ);
    default: return Bitboard(0, 0);  // NO_PIECE, code 16, and invalid codes
  }
}
// clang-format on
