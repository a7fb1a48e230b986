// A narrow mate search: one-ply mates, then checks that put a protected piece next
// to the king where a defender must take it, answered by mates again.
#include "mate_n_ply.h"

#include "mate1ply.h"
#include "movegen.h"

Move weak_mate_n_ply(Position& pos, int ply) {
  const Move m1 = is_mate_in_1ply(pos);
  if (m1 != MOVE_NONE) return m1;
  if (ply <= 1) return MOVE_NONE;

  const Color us = pos.side_to_move(), them = ~us;
  const Square ksq = pos.king_square(them);
  const Bitboard around = kingEffect(ksq);

  ExtMove checks[MOVE_LIST_CAPACITY];
  ExtMove* const checksEnd = generate_moves<GEN_CHECKS>(pos, checks);
  StateInfo si, si2;

  for (const ExtMove* c = checks; c != checksEnd; ++c) {
    const Move m = c->move;
    const Square to = move_to(m);
    if (!around.test(to)) continue;

    // The checker must be protected, so that the king cannot take it ...
    if (is_drop(m)) {
      if (!pos.attackers_to(us, to, pos.pieces())) continue;
    } else {
      const Square from = move_from(m);
      if (!pos.attackers_to(us, to, pos.pieces().and_not(SquareBB[from])).and_not(SquareBB[from])) continue;
    }
    // ... and some other defender must be able to take it.
    if (!pos.attackers_to(them, to).and_not(SquareBB[ksq])) continue;
    if (!pos.legal(m)) continue;

    pos.do_move(m, si, true);
    ExtMove evasions[MOVE_LIST_CAPACITY];
    ExtMove* const evasionsEnd = generate_moves<GEN_EVASIONS>(pos, evasions);
    if (evasions == evasionsEnd) {
      pos.undo_move(m);
      return m;
    }
    bool failed = false;
    for (const ExtMove* e = evasions; e != evasionsEnd && !failed; ++e) {
      const Move em = e->move;
      if (!pos.legal(em)) continue;
      // A counter-check is beyond this narrow search.
      if (pos.gives_check(em)) {
        failed = true;
        break;
      }
      pos.do_move(em, si2, false);
      const Move reply = weak_mate_n_ply(pos, ply - 2);
      pos.undo_move(em);
      if (reply == MOVE_NONE) failed = true;
    }
    pos.undo_move(m);
    if (!failed) return m;
  }
  return MOVE_NONE;
}
