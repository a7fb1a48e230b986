// "bench": a fixed set of searches with the total nodes and speed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

struct CommandContext;
struct Position;

// Positions searched by "bench" by default.
extern const std::vector<std::string> BenchSfen;

// bench [hash MB] [threads] [limit] [default|current|file] [depth|time|nodes|mate]
// "bench d" is a quick run to depth 6.
void bench_cmd(Position& pos, std::istringstream& is, const CommandContext& ctx);
