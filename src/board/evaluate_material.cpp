// Full material count; move making keeps it incrementally.
#include "evaluate_material.h"

#include "position.h"

namespace Eval {

Value material(const Position& pos) {
  int v = 0;
  for (Square sq = SQ_ZERO; sq < SQ_NB; ++sq) v += PieceValue[pos.piece_on(sq)];
  for (Piece pr = PAWN; pr < PIECE_HAND_NB; ++pr)
    v += PieceValue[pr] * (hand_count(pos.hand_of(BLACK), pr) - hand_count(pos.hand_of(WHITE), pr));
  return Value(v);
}

}  // namespace Eval
