#pragma once
// The USI command loop and the commands it owns.

#include <sstream>
#include <string>
#include <vector>

#include "shogi.h"
#include "multi_think.h"
#include "search_limits.h"
#include "usi_option.h"

struct Position;

namespace USI {

// Reads commands from the arguments, a command file or stdin until "quit".
void loop(int argc, char* argv[]);

// The search's reports as USI lines on the locked standard output.
void install_output();

// Score text: "cp N", "mate N" or "none".
std::string score_to_usi(Value v);
// The "info" lines of the thread owning pos, joined by '\n', no trailing '\n'.
std::string pv(const Position& pos, int depth, Value alpha, Value beta);

// The values of option "EnteringKingRule", in EnteringKingRule order.
extern const std::vector<std::string> ekr_rules;
// The EnteringKingRule the option names.
int entering_king_rule();

}  // namespace USI

// The front end's records of the last position command.
extern StateListPtr SetupStates;

// The game is played with pondering: set by "go ponder", cleared by
// "isready". It outlives the search (Limits.ponder is the search's own flag)
// and gives every later search of the game its longer budget.
extern bool ponder_mode;

// Game length in plies at which the game counts as drawn, kept by the
// handler of "MaxMovesToDraw" (0 there: no limit). It starts at 100000, not
// at the option's "no limit", as the program always has.
extern int max_game_ply;

// False when the SFEN is refused: pos and the records are left as they were.
bool position_cmd(Position& pos, std::istringstream& is);
void go_cmd(const Position& pos, std::istringstream& is);
// The current values of the options the search reads.
Search::Settings search_settings();
// The limits a "go" line asks for (sets ponder_mode on "ponder").
Search::LimitsType go_limits(const Position& pos, std::istringstream& is);

// The current values of the options a learning job reads, and is_ready.
Learner::JobSettings job_settings();

// Loads (first call) or verifies the evaluation and clears the search.
void is_ready();
void is_ready_cmd(Position& pos);
