#pragma once
// Limits of one search and the move-history records it is handed.

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <vector>

#include "book.h"
#include "polled.h"
#include "shogi.h"

struct StateInfo;

// One record per move of the last position command, in play order. A deque
// never moves its elements, so the StateInfo chain stays valid while it
// grows. It is handed around as a shared pointer: a running search keeps
// its copy, so a new position command cannot free records the search reads.
typedef std::deque<StateInfo> StateList;
typedef std::shared_ptr<StateList> StateListPtr;

namespace Search {

// The option values the search reads, taken by the front end when the search
// starts. The defaults are the options' defaults.
struct Settings {
  int multi_pv = 1;                  // "MultiPV"
  int pv_interval = 300;             // "PvInterval": ms between info lines from depth 3 on
  int contempt = 0;                  // "Contempt"
  int resign_value = 99999;          // "ResignValue"
  int network_delay = 120;           // "NetworkDelay"
  int network_delay2 = 1120;         // "NetworkDelay2"
  int minimum_thinking_time = 2000;  // "MinimumThinkingTime"
  int nodestime = 0;                 // "nodestime": nodes per millisecond, 0 for the clock
  Book::ProbeOptions book;           // "BookMoves" and the book choice options
};

struct LimitsType {
  // Nothing limits the search but the clock.
  bool use_time_management() const { return !(mate | movetime | depth | infinite | nodes); }

  std::vector<Move> searchmoves;
  int32_t time[COLOR_NB] = {0, 0};
  int32_t byoyomi[COLOR_NB] = {0, 0};
  int32_t inc[COLOR_NB] = {0, 0};
  int32_t nodestime = 0;
  int32_t max_game_ply = 100000;  // game length; start_thinking caps it at the root ply + 126
  int32_t depth = 0;
  int32_t movetime = 0;
  int32_t mate = 0;
  int32_t infinite = 0;
  // Cleared by "ponderhit" while the search runs; Time.ponderhit_time is
  // written before and read after it.
  PolledFlag<int32_t> ponder = 0;
  int32_t rtime = 0;
  int64_t nodes = 0;
  int entering_king_rule = 0;  // an EnteringKingRule
  Settings settings;
  bool silent = false;
  bool ponder_mode = false;
};

// Copy of the limits of the running search (written by start_thinking).
extern LimitsType Limits;

}  // namespace Search
