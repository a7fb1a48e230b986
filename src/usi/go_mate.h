// "go mate": the mate solver on a thread of its own, answered by one "checkmate" line.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "mate_dfpn.h"
#include "position.h"
#include "search_limits.h"

namespace GoMate {

// One engine's mate solver: its thread and table.
struct Job {
  Job() = default;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  // Stops a running search and waits for its answer.
  ~Job();

  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> running{false};
  MateDfpn::Table table;
};

// True when the arguments of a go command ask for a mate search.
bool requested(const std::string& go_args);

// Starts the mate search the go arguments ask for on j (after any earlier
// one has ended); hopeless or malformed requests are answered at once. The
// game ends at max_game_ply; the table takes at most hash_mb megabytes.
void start(Job& j, const Position& pos, const StateListPtr& states, const std::string& go_args, int max_game_ply,
           size_t hash_mb);

bool running(const Job& j);
// Asks a running mate search to answer now.
void stop(Job& j);
// Waits until the mate search has answered.
void wait(Job& j);

}  // namespace GoMate
