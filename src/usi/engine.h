// One engine as the USI front end runs it: its search (pool, table, clock,
// book), its options, the mate solver of "go mate" and the state of the game
// the GUI plays. The program makes one; a test may make a fresh one.
#pragma once

#include "go_mate.h"
#include "search_context.h"
#include "search_limits.h"
#include "usi_option.h"

namespace USI {

struct Engine {
  // The option table, the rule tables of every layer, the transposition
  // table of option "Hash" megabytes, the pool of option "Threads" threads
  // and the USI output. threads / hash_mb above 0 set those options first.
  explicit Engine(int threads = 0, int hash_mb = 0);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  SearchContext search;
  // Registered after search: the handlers of "Threads" and "Hash" resize its
  // pool and table.
  OptionsMap options;
  GoMate::Job mate;

  // The records of the last position command.
  StateListPtr setup_states;

  // The game is played with pondering: set by "go ponder", cleared by
  // "isready". It outlives the search (limits.ponder is the search's own
  // flag) and gives every later search of the game its longer budget.
  bool ponder_mode = false;

  // Game length in plies at which the game counts as drawn, kept by the
  // handler of "MaxMovesToDraw" (0 there: no limit). It starts at 100000, not
  // at the option's "no limit", as the program always has.
  int max_game_ply = 100000;
};

}  // namespace USI
