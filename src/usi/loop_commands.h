#pragma once
// The USI loop's commands: what they work on and the tables that name them.

#include <cstddef>
#include <deque>
#include <sstream>
#include <string>

#include "engine.h"
#include "position.h"

// What the loop owns and its commands work on.
struct LoopState {
  explicit LoopState(USI::Engine& e) : engine(e) {}

  USI::Engine& engine;
  Position pos;                      // cleared until "isready" or "position"
  std::deque<std::string> queued;    // commands of the program arguments
  std::deque<std::string> deferred;  // lines read while a go waited
  // After a refused "position" no search runs until a position is set: pos
  // still holds the one before, which the GUI no longer means.
  bool position_refused = false;
};

struct LoopCommand {
  const char* word;
  // rest is the line after the word.
  void (*run)(LoopState& state, std::istringstream& rest);
};

template <size_t N>
const LoopCommand* find_command(const LoopCommand (&table)[N], const std::string& word) {
  for (const LoopCommand& c : table)
    if (word == c.word) return &c;
  return nullptr;
}

// The command of the word (exact, case-sensitive); null for none, which the
// loop then tries as an option name.
const LoopCommand* find_loop_command(const std::string& word);

// Diagnostics on the loop's position, for use while no search runs.
const LoopCommand* find_debug_command(const std::string& word);
// Maintenance jobs that run to completion before the next line is read.
const LoopCommand* find_batch_command(const std::string& word);
