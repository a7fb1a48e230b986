// The mate solver beside the normal search: at the root of a "go" it runs on
// a thread of its own; a mate it proves is the move played.
#pragma once

#include <vector>

#include "position.h"

namespace MateProbe {

// Starts the probe of root (its state records must outlive finish()); a mate
// is sought within max_ply plies.
void start(const Position& root, int max_ply);

// Ends the probe; true with its mating line when it proved a mate.
bool finish(std::vector<Move>& line);

}  // namespace MateProbe
