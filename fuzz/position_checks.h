#pragma once
// Consistency checks run on every position a fuzz target builds: the state
// kept while moving equals a fresh set-up, every legal move reads back from
// its USI text and undoes cleanly, and the detectors give sound answers.

#include <algorithm>
#include <string>

#include "evaluate_kppt.h"
#include "fuzz_support.h"
#include "mate1ply.h"
#include "movegen.h"
#include "position.h"
#include "usi.h"

namespace FuzzChecks {

template <typename List>
bool is_listed(const List& moves, Move m) {
  return std::any_of(moves.begin(), moves.end(), [m](const ExtMove& e) { return e.move == m; });
}

// Two unpromoted pawns of one side on a file: a position no game reaches,
// but one that SFEN text and packed records can hold. The move generator
// reads the files with own pawns by a carry trick that assumes at most one
// per file, so its pawn drops there may disagree with the legality check.
inline bool has_doubled_pawns(const Position& pos) {
  for (Color c : {BLACK, WHITE})
    for (File f = FILE_1; f <= FILE_9; ++f)
      if ((pos.pawns(c) & FILE_BB[f]).pop_count() > 1) return true;
  return false;
}

// pos (with pos_is_ok() true) against the position set from its own SFEN.
inline void check_matches_fresh(const Position& pos) {
  Position fresh;
  const std::string sfen = pos.sfen();
  fresh.set(sfen);
  // Move numbers read are clamped; moves made go on counting past the bound.
  const std::string without_ply = sfen.substr(0, sfen.rfind(' '));
  FUZZ_CHECK(fresh.sfen().substr(0, fresh.sfen().rfind(' ')) == without_ply);
  FUZZ_CHECK(fresh.game_ply() == std::min(pos.game_ply(), MAX_MOVE_NUMBER));
  FUZZ_CHECK(fresh.key() == pos.key());
  FUZZ_CHECK(fresh.checkers() == pos.checkers());
}

// Walks every legal move of pos once. pos must be fit for searching
// (pos_is_ok()); it is left as it was.
inline void check_position(Position& pos) {
  FuzzSupport::set_context("position " + pos.sfen());
  FUZZ_CHECK(pos.pos_is_ok());
  check_matches_fresh(pos);
  const std::string sfen = pos.sfen();
  const Key key = pos.key();
  Eval::evaluate(pos);
  for (EnteringKingRule r : {EKR_NONE, EKR_24_POINT, EKR_27_POINT, EKR_TRY_RULE}) pos.declaration_win(r);
  pos.is_repetition(16);

  const bool doubled = has_doubled_pawns(pos);
  GenMoveList<GEN_LEGAL_ALL> moves(pos);
  FUZZ_CHECK(is_mated(pos) == (moves.size() == 0));
  StateInfo st;
  for (const ExtMove& e : moves) {
    const Move m = e.move;
    if (!doubled) {
      FUZZ_CHECK(pos.pseudo_legal<true>(m) && pos.legal(m));
      FUZZ_CHECK(move_from_usi(pos, to_usi_string(m)) == m);
    }
    pos.see_ge(m);
    const bool check = pos.gives_check(m);
    const Key after = pos.key_after(m);
    pos.do_move(m, st, check);
    FUZZ_CHECK(pos.in_check() == check);
    FUZZ_CHECK(pos.key() == after);
    FUZZ_CHECK(pos.pos_is_ok());
    pos.undo_move(m);
    FUZZ_CHECK(pos.key() == key);
  }
  FUZZ_CHECK(pos.sfen() == sfen);

  // A mate in one that is found (asked only outside check; the answer is
  // the 16-bit form) is a legal move after which nothing is legal.
  const Move mate = pos.in_check() ? MOVE_NONE : is_mate_in_1ply(pos);
  if (mate != MOVE_NONE) {
    FuzzSupport::set_context("position " + pos.sfen() + " mate in one " + to_usi_string(mate));
    const Move full = pos.move16_to_move(mate);
    FUZZ_CHECK(doubled || is_listed(moves, full));
    pos.do_move(full, st);
    FUZZ_CHECK(pos.in_check() && is_mated(pos));
    pos.undo_move(full);
  }
}

}  // namespace FuzzChecks
