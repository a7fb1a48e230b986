// Entering-king declaration: point rules (CSA 24 / 27 points) and the try rule.
#include "position.h"

namespace {

// Square 5a for Black, 5i for White.
constexpr Square TrySquare[COLOR_NB] = {Square(36), Square(44)};

// Points of colour us: major pieces 5, others 1, inside the enemy field or in hand; the king 0.
int declaration_points(const Position& pos, Color us, const Bitboard& field) {
  const int inField = (pos.pieces(us) & field).pop_count() - 1;
  const int majors = ((pos.bishop_horse(us) | pos.rook_dragon(us)) & field).pop_count();
  const Hand h = pos.hand_of(us);
  return inField + 4 * majors + hand_count(h, PAWN) + hand_count(h, LANCE) + hand_count(h, KNIGHT) +
         hand_count(h, SILVER) + hand_count(h, GOLD) + 5 * (hand_count(h, BISHOP) + hand_count(h, ROOK));
}

}  // namespace

Move Position::declaration_win(EnteringKingRule rule) const {
  const Color us = sideToMove;
  const Square ksq = kingSquare[us];
  if (ksq == SQ_NB) return MOVE_NONE;

  switch (rule) {
    case EKR_24_POINT:
    case EKR_27_POINT: {
      const Bitboard field = EnemyField[us];
      if (!field.test(ksq) || in_check()) return MOVE_NONE;
      if ((pieces(us) & field).pop_count() < 11) return MOVE_NONE;
      const int threshold = rule == EKR_24_POINT ? 31 : (us == BLACK ? 28 : 27);
      return declaration_points(*this, us, field) >= threshold ? MOVE_WIN : MOVE_NONE;
    }
    case EKR_TRY_RULE: {
      const Square t = TrySquare[us];
      if (!kingEffect(ksq).test(t) || byColorBB[us].test(t)) return MOVE_NONE;
      if (attackers_to(~us, t, occupiedBB.and_not(Bitboard(ksq)))) return MOVE_NONE;
      return make_move(ksq, t);
    }
    default: return MOVE_NONE;
  }
}
