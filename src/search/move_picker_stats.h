// Per-thread move-ordering statistics: quiet-move histories, counter moves
// and the follow-up tables keyed by earlier moves.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "large_memory.h"
#include "shogi.h"

// Table update rule shared by every history: scores saturate towards
// +-32 * D; larger bonuses than 323 are ignored so a single deep cutoff
// cannot swamp the table. |t| <= 32 * D holds after every update (|v| < D,
// and the truncated division never adds a unit), so the entries are 16-bit:
// half the cache lines per move scored, the arithmetic still in int.
template <int D>
inline void stats_update(int16_t& entry, int v) {
  static_assert(324 <= D && 32 * D <= INT16_MAX, "the saturated score fits the entry");
  if (std::abs(v) >= 324) return;
  int t = entry;
  t -= t * std::abs(v) / D;
  t += v * 32;
  entry = int16_t(t);
}

// [to 0..81][piece code 0..31]
template <typename T>
struct ToPieceStats {
  T table[SQ_NB_PLUS1][PIECE_NB];
  const T* operator[](Square to) const { return table[to]; }
  T* operator[](Square to) { return table[to]; }
  void clear() { std::memset(table, 0, sizeof(table)); }
};

struct ToPieceScores : ToPieceStats<int16_t> {
  // History tables use 324 as their saturation denominator.
  void update(Square to, Piece pc, int v) { stats_update<324>(table[to][pc], v); }
};

// Same shape, used as a row of the follow-up table: denominator 936.
struct FollowupRow : ToPieceStats<int16_t> {
  void update(Square to, Piece pc, int v) { stats_update<936>(table[to][pc], v); }
};

typedef ToPieceStats<Move> ToPieceMoves;

// Origin of a move for the from_to table: from square, or 81 + kind for a drop.
constexpr int FROM_TO_ORIGIN_NB = SQ_NB + PIECE_HAND_NB;  // drops use 82..88
static_assert(FROM_TO_ORIGIN_NB == 89, "origins 0..88");

inline int from_to_origin(Move m) { return is_drop(m) ? int(SQ_NB) + int(move_dropped_piece(m)) : int(move_from(m)); }

struct FromToScores {
  int16_t table[FROM_TO_ORIGIN_NB][SQ_NB_PLUS1][COLOR_NB];
  int get(Color c, Move m) const { return table[from_to_origin(m)][move_to(m)][c]; }
  void update(Color c, Move m, int v) { stats_update<324>(table[from_to_origin(m)][move_to(m)][c], v); }
  void clear() { std::memset(table, 0, sizeof(table)); }
};

// Ordering score of a quiet move: its history, the follow-up rows of the
// moves one, two and four plies back (those there are) and its from-to score.
inline int quiet_score(const ToPieceScores& history, const FromToScores& from_to, Color us, Move m,
                       const FollowupRow* f1, const FollowupRow* f2, const FollowupRow* f4) {
  const Square to = move_to(m);
  const Piece pc = moved_piece_after(m);
  return history[to][pc] + (f1 ? (*f1)[to][pc] : 0) + (f2 ? (*f2)[to][pc] : 0) + (f4 ? (*f4)[to][pc] : 0) +
         from_to.get(us, m);
}

// [to][piece] of an earlier move -> a row indexed by [to][piece] of the candidate.
struct FollowupScores {
  FollowupRow table[SQ_NB_PLUS1][PIECE_NB];
  FollowupRow* operator[](Square to) { return table[to]; }
  const FollowupRow* operator[](Square to) const { return table[to]; }
  // 13 MB of which a search touches a small part: the pages are dropped,
  // not written.
  void clear() { LargeMemory::zero(table, sizeof(table)); }
};

static_assert(sizeof(FollowupRow) == SQ_NB_PLUS1 * PIECE_NB * 2, "row is a plain array");
