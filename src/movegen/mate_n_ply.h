// Short mate search by consecutive checks.
#pragma once

#include "position.h"

// A mate in at most ply plies (odd counts) by checks that put a protected
// piece next to the king, or MOVE_NONE; pos is restored.
Move weak_mate_n_ply(Position& pos, int ply);
