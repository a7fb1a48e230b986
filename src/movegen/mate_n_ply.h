// Short mate search by consecutive checks and the legality test it shares
// with its callers.
#pragma once

#include "position.h"

namespace MateNPly {

// Pseudo-legal board move or drop m of the side to move leaves its own king safe.
bool legal_for_mover(const Position& pos, Move m);

}  // namespace MateNPly

// A mate in at most ply plies (odd counts) by checks that put a protected
// piece next to the king, or MOVE_NONE; pos is restored.
Move weak_mate_n_ply(Position& pos, int ply);
