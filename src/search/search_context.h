// One engine's search: the thread pool, the transposition table, the clock,
// the limits of the running search and what one search hands to the next.
// Every search thread keeps a reference to the context that owns it, so two
// contexts in one process search independently of each other.
#pragma once

#include "book.h"
#include "search.h"
#include "search_limits.h"
#include "thread.h"
#include "timeman.h"
#include "tt.h"

struct SearchContext {
  SearchContext();
  // Stops and frees the pool's threads, which hold references to the rest.
  ~SearchContext();
  SearchContext(const SearchContext&) = delete;
  SearchContext& operator=(const SearchContext&) = delete;

  // Milliseconds since "go" (since "ponderhit"), or under "nodestime" the
  // nodes searched so far.
  int elapsed() const;
  int elapsed_from_ponderhit() const;

  ThreadPool threads;
  TranspositionTable tt;
  Timer time;
  // Copy of the limits of the running search (written by start_thinking).
  Search::LimitsType limits;
  Search::SignalsType signals;
  Search::EasyMoveManager easy_move;
  // Second move of the last completed iteration's best line (main thread).
  Move ponder_candidate = MOVE_NONE;
  // Score of a repetition by kind and colour. The think driver sets the draw
  // row (contempt) before the threads search; read-only while they do.
  Value draw_value_table[8][COLOR_NB] = {
      {VALUE_ZERO, VALUE_ZERO},            // REPETITION_NONE
      {VALUE_MATE, VALUE_MATE},            // REPETITION_WIN
      {-VALUE_MATE, -VALUE_MATE},          // REPETITION_LOSE
      {VALUE_ZERO, VALUE_ZERO},            // REPETITION_DRAW
      {VALUE_SUPERIOR, VALUE_SUPERIOR},    // REPETITION_SUPERIOR
      {-VALUE_SUPERIOR, -VALUE_SUPERIOR},  // REPETITION_INFERIOR
      {VALUE_ZERO, VALUE_ZERO},           {VALUE_ZERO, VALUE_ZERO},
  };
  // The random source of the think driver's book choices.
  PRNG prng;
  // The search's book, reloaded at isready when "BookFile" names another file.
  Book::MemoryBook book;
};
