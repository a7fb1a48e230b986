// One-ply mate detection on the unchanged position: tables and entry points.
#pragma once

#include <cstdint>

#include "bitboard.h"
#include "shogi.h"

struct Position;

namespace Mate1Ply {

// Squares from which a piece of a kind and colour can give check with one move
// to a king on a square, for the kinds the detector splits or narrows beyond
// CheckCandidateBB (which it uses for knights, silvers and golds):
// [kind][king square][colour]. Supersets are fine; the king square itself is
// never included.
enum MateCandidateKind : int {
  MATE_CAND_PAWN,            // no promotion, check square outside the zone
  MATE_CAND_PAWN_PROMOTING,  // onto a gold check square in the zone
  MATE_CAND_LANCE,           // along its file, or promoting onto a gold check square
  MATE_CAND_SHORT,           // union of both pawn kinds, knight, silver and gold
  MATE_CAND_KIND_NB
};
extern Bitboard CHECK_CAND_BB[MATE_CAND_KIND_NB][SQ_NB_PLUS1][COLOR_NB];

// Squares from which a piece of a kind and colour attacks at least one neighbour of the
// king square on an empty board: [king square][kind][colour]. Kinds follow the step-effect
// slots: 1 lance, 2 knight, 3 silver, 4 bishop, 5 rook, 6 gold, 7 king; 0 unused.
extern Bitboard CHECK_AROUND_BB[SQ_NB_PLUS1][8][COLOR_NB];

// For b on one of the eight lines from a: the square one step beyond b seen from a,
// SQ_NB when that leaves the board or a and b share no line.
extern uint32_t NextSquare[SQ_NB_PLUS1][SQ_NB_PLUS1];

// Ranks 3..5 and 5..7: a knight there reaches the zone of BLACK / WHITE.
extern Bitboard RANK3_5BB, RANK5_7BB;

// Fills the tables from the bitboard tables; run after Bitboards::init.
void init();

// Which pattern produced a mate (diagnostics only), in the order they are tried.
enum Phase : int {
  PHASE_NONE,
  PHASE_DROP,         // a piece dropped next to or near the king
  PHASE_RANGED_NEAR,  // dragons, rooks, horses, bishops moving next to the king
  PHASE_LANCE,        // a lance moving next to the king
  PHASE_DISTANT,      // ranging check from two or three squares away
  PHASE_SHORT,        // gold-movers, silvers, knights, pawns
  PHASE_DOUBLE,       // double check by a discovered candidate
  PHASE_DISCOVERED,   // discovered check by a piece that does not check itself
  PHASE_NB
};
extern const char* const PhaseName[PHASE_NB];

// is_mate_in_1ply that also tells which phase matched.
Move mate_in_1ply_with_phase(const Position& pos, Phase* phase);

}  // namespace Mate1Ply

// A mating move of the side to move (16-bit form), MOVE_NONE when none was found.
// The side to move must not be in check.
Move is_mate_in_1ply(const Position& pos);
