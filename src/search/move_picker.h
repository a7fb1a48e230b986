// Staged move ordering: hands the search one pseudo-legal move at a time,
// generating each class of moves only when the previous one is used up.
#pragma once

#include <array>

#include "move_picker_stats.h"
#include "movegen.h"
#include "shogi.h"

struct Position;
namespace Search {
struct Stack;
}

// Capture ordering: victim worth minus a small attacker rank (by piece kind).
constexpr std::array<int32_t, 16> LVATable = {0, 1, 2, 3, 4, 7, 8, 6, 10000, 5, 5, 5, 5, 9, 10, 11};
static_assert(LVATable[8] == 10000 && LVATable[14] == 10, "attacker ranks by kind");

// Every capture precedes every non-capture among evasions.
constexpr int32_t EVASION_CAPTURE_BONUS = 0x10000000;

struct MovePicker {
  enum Stage : int {
    MAIN_SEARCH,
    CAPTURES_INIT,
    GOOD_CAPTURES,
    KILLERS,
    COUNTERMOVE,
    QUIET_INIT,
    QUIET,
    BAD_CAPTURES,
    EVASION,
    EVASIONS_INIT,
    ALL_EVASIONS,
    PROBCUT,
    PROBCUT_INIT,
    PROBCUT_CAPTURES,
    QSEARCH_WITH_CHECKS,
    QCAPTURES_1_INIT,
    QCAPTURES_1,
    QCHECKS,
    QSEARCH_NO_CHECKS,
    QCAPTURES_2_INIT,
    QCAPTURES_2,
    QSEARCH_RECAPTURES,
    QRECAPTURES,
    STOP
  };

  MovePicker(const MovePicker&) = delete;
  MovePicker& operator=(const MovePicker&) = delete;

  // Main search.
  MovePicker(const Position& pos, Move ttMove, Depth depth, Search::Stack* ss);
  // Quiescence: checks at depth >= 0, captures to -4, recaptures below.
  MovePicker(const Position& pos, Move ttMove, Depth depth, Square recaptureSquare);
  // ProbCut: captures whose exchange beats the threshold.
  MovePicker(const Position& pos, Move ttMove, Value threshold);

  // Next pseudo-legal move, MOVE_NONE when exhausted.
  Move next_move();

  // From now on the quiet stage yields only the moves that give check and
  // the two given ones; it counts the others it passes over instead (the
  // search would prune them by move count, having counted them).
  void skip_quiets(Move keep0, Move keep1) {
    skipQuiets = true;
    keep = {keep0, keep1};
  }
  // Quiet moves passed over since the last call.
  int take_skipped() {
    const int n = skipped;
    skipped = 0;
    return n;
  }

 private:
  template <MOVE_GEN_TYPE>
  void score();
  ExtMove* begin() { return cur; }
  ExtMove* end() { return endMoves; }

  const Position& pos;
  const Search::Stack* ss = nullptr;
  Move countermove = MOVE_NONE;
  Depth depth = 0;
  Square recaptureSquare = SQ_NB;
  Move ttMove;
  std::array<Move, 2> killers = {MOVE_NONE, MOVE_NONE};
  Value threshold = VALUE_ZERO;
  bool skipQuiets = false;
  std::array<Move, 2> keep = {MOVE_NONE, MOVE_NONE};
  int skipped = 0;
  int stage;
  ExtMove *cur, *endMoves, *endBadCaptures;
  ExtMove moves[MOVE_LIST_CAPACITY];
};
