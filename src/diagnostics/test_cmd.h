// "test <sub-command>": development diagnostics run on the command loop's thread.
#pragma once

#include <sstream>

struct CommandContext;
struct Position;

void test_cmd(Position& pos, std::istringstream& is, const CommandContext& ctx);
