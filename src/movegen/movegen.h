// Move generation: the generation kinds, the move buffer and its list wrapper.
#pragma once

#include <cstdint>

#include "shogi.h"

struct Position;
struct Bitboard;

// The kinds of moves a caller can ask for. An _ALL kind also yields the
// non-promotions that are normally skipped (pawn into the zone, lance onto the
// second-to-last rank, bishop/rook where they could promote).
enum MOVE_GEN_TYPE : int {
  GEN_QUIETS,                // board moves to empty squares, then drops
  GEN_CAPTURES,              // captures, no drops
  GEN_CAPTURES_PAWN_PROMO,   // captures plus non-capturing pawn moves into the zone
  GEN_QUIETS_NO_PAWN_PROMO,  // GEN_QUIETS without pawn moves into the zone
  GEN_EVASIONS,              // only when in check
  GEN_EVASIONS_ALL,
  GEN_NON_EVASIONS,  // only when not in check
  GEN_NON_EVASIONS_ALL,
  GEN_LEGAL,      // legal moves except skipped non-promotions
  GEN_LEGAL_ALL,  // every legal move
  GEN_CHECKS,     // checking moves, captures included
  GEN_CHECKS_ALL,
  GEN_QUIET_CHECKS,  // checking moves that capture nothing
  GEN_QUIET_CHECKS_ALL,
  GEN_RECAPTURES,  // board moves onto one given square
  GEN_RECAPTURES_ALL,
  MOVE_GEN_TYPE_NB
};
static_assert(GEN_RECAPTURES_ALL == 15, "sixteen generation kinds");

// One generated move with room for an ordering score (never written by the generators).
struct ExtMove {
  Move move;
  int32_t value;

  operator Move() const { return move; }
  void operator=(Move m) { move = m; }
};
static_assert(sizeof(ExtMove) == 8, "ExtMove is move + score");

inline bool operator<(const ExtMove& a, const ExtMove& b) { return a.value < b.value; }

// Upper bound of the moves of any position, optional non-promotions included.
constexpr int MOVE_LIST_CAPACITY = 600;

// Writes the moves of kind T from mlist on and returns one past the last.
// Kinds 4/5 only in check, 0..3/6/7 only out of check; the caller guarantees it.
template <MOVE_GEN_TYPE T>
ExtMove* generate_moves(const Position& pos, ExtMove* mlist);
// GEN_RECAPTURES / GEN_RECAPTURES_ALL: every move goes to recapSq.
template <MOVE_GEN_TYPE T>
ExtMove* generate_moves(const Position& pos, ExtMove* mlist, Square recapSq);

// Building blocks, instantiated for both colours (and both values of All).
// Every legal drop of Us onto target (empty squares only); no pawn-drop mate.
template <Color Us>
ExtMove* generate_drop_moves(const Position& pos, ExtMove* mlist, const Bitboard& target);
// Every move of pc standing on from onto target, by the usual promotion rules.
template <Color Us, bool All>
ExtMove* make_move_target_general(const Position& pos, Piece pc, Square from, const Bitboard& target, ExtMove* mlist);
// The moves of pc on from onto target that check a king on ksq by the moving piece itself.
template <Color Us, bool All>
ExtMove* make_move_check(const Position& pos, Piece pc, Square from, Square ksq, const Bitboard& target,
                         ExtMove* mlist);

// The side to move has no legal move.
bool is_mated(const Position& pos);

template <MOVE_GEN_TYPE T>
struct GenMoveList {
  explicit GenMoveList(const Position& pos) : last(generate_moves<T>(pos, mlist)) {}
  GenMoveList(const GenMoveList&) = delete;  // `last` points into the own array
  GenMoveList& operator=(const GenMoveList&) = delete;
  const ExtMove* begin() const { return mlist; }
  const ExtMove* end() const { return last; }
  size_t size() const { return size_t(last - mlist); }
  Move at(size_t i) const { return mlist[i].move; }
  Move operator[](size_t i) const { return mlist[i].move; }

 private:
  ExtMove mlist[MOVE_LIST_CAPACITY];
  ExtMove* last;
};
