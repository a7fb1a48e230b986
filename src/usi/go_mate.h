// "go mate": the mate solver on a thread of its own, answered by one "checkmate" line.
#pragma once

#include <string>

#include "position.h"
#include "search_limits.h"

namespace GoMate {

// True when the arguments of a go command ask for a mate search.
bool requested(const std::string& go_args);

// Starts the mate search the go arguments ask for (after any earlier one has
// ended); hopeless or malformed requests are answered at once.
void start(const Position& pos, const StateListPtr& states, const std::string& go_args);

bool running();
// Asks a running mate search to answer now.
void stop();
// Waits until the mate search has answered.
void wait();

}  // namespace GoMate
