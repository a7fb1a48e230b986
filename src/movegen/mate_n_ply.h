// Short mate search by consecutive checks (Position::weak_mate_n_ply) and the
// legality test it shares with its callers.
#pragma once

#include "position.h"

namespace MateNPly {

// Pseudo-legal board move or drop m of the side to move leaves its own king safe.
bool legal_for_mover(const Position& pos, Move m);

}  // namespace MateNPly
