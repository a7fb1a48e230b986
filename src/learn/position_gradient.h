// What the gradient of one position's evaluation touches: the signs of its
// board and turn halves, the king squares and the features of both views.
#pragma once

#include "evaluate_bona_piece.h"
#include "position.h"

namespace Learner {

struct PositionGradient {
  float board;         // board halves: the evaluation seen from rootColor, Black's view
  float turn;          // turn halves: credited to the side to move
  Square bk, wk, iwk;  // king squares; iwk the white king's seen from White
  const Eval::BonaPiece* fb;
  const Eval::BonaPiece* fw;
};

// The gradient g of pos's evaluation seen from rootColor.
inline PositionGradient position_gradient(const Position& pos, Color rootColor, float g) {
  const Eval::EvalFeatureList& l = *pos.eval_list();
  const Square wk = pos.king_square(WHITE);
  return {rootColor == BLACK ? g : -g,
          rootColor == pos.side_to_move() ? g : -g,
          pos.king_square(BLACK),
          wk,
          Inv(wk),
          l.piece_list_fb(),
          l.piece_list_fw()};
}

}  // namespace Learner
