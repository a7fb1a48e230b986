// Maintenance sub-commands of "test" beyond the generator self tests:
// replaying game records, self-play, and the time manager simulation.
#pragma once

#include <sstream>

struct CommandContext;
struct Position;

// "test records [file]": every move of every line of a record file must be legal.
void test_read_record(Position& pos, std::istringstream& is, const CommandContext& ctx);
// "test autoplay [games]": self-play games at one second per side.
void auto_play(Position& pos, std::istringstream& is, const CommandContext& ctx);
// "test timeman": the time budgets over a simulated game for seven time controls.
void test_timeman(Position& pos, std::istringstream& is, const CommandContext& ctx);
