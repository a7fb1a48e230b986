#pragma once
// The USI command loop and the commands it owns.

#include <sstream>
#include <string>
#include <vector>

#include "engine.h"
#include "multi_think.h"
#include "search_limits.h"
#include "shogi.h"
#include "usi_option.h"

struct Position;
struct SearchContext;

namespace USI {

// Reads commands from the arguments, a command file or stdin until "quit".
void loop(Engine& engine, int argc, char* argv[]);

// The search's reports as USI lines on the locked standard output.
void install_output(SearchContext& ctx);

// Score text: "cp N", "mate N" or "none".
std::string score_to_usi(Value v);
// The "info" lines of the thread owning pos, joined by '\n', no trailing '\n'.
std::string pv(const Position& pos, int depth, Value alpha, Value beta);

// The values of option "EnteringKingRule", in EnteringKingRule order.
extern const std::vector<std::string> ekr_rules;
// The EnteringKingRule the option names.
int entering_king_rule(const OptionsMap& options);

}  // namespace USI

// False when the SFEN is refused: pos and the records are left as they were.
bool position_cmd(USI::Engine& engine, Position& pos, std::istringstream& is);
void go_cmd(USI::Engine& engine, const Position& pos, std::istringstream& is);
// The current values of the options the search reads.
Search::Settings search_settings(const USI::OptionsMap& options);
// The limits a "go" line asks for (sets the engine's ponder_mode on "ponder").
Search::LimitsType go_limits(USI::Engine& engine, const Position& pos, std::istringstream& is);

// The current values of the options a learning job reads, the engine's
// search and is_ready.
Learner::JobSettings job_settings(USI::Engine& engine);

// Loads (first call) or verifies the evaluation and clears the search.
void is_ready(USI::Engine& engine);
void is_ready_cmd(USI::Engine& engine, Position& pos);
