// Static exchange evaluation: does the capture sequence on a move's destination,
// each side using its least valuable attacker and free to stop, reach a threshold?
#include "position.h"

#include "evaluate_material.h"

using Eval::CapturePieceValue;

namespace {

// Attackers that a piece leaving sq uncovers towards `to` (sq and `to` share a line).
Bitboard xray_attackers(const Position& pos, Square to, Square sq, const Bitboard& occ) {
  using namespace Effect8;
  const Directions dirs = directions_of(to, sq);
  if (!dirs) return ZERO_BB;
  const Bitboard rd = pos.rook_dragon(BLACK) | pos.rook_dragon(WHITE);
  switch (pop_directions(dirs)) {
    case DIRECT_U: return lanceEffect(BLACK, to, occ) & rookEffect(to, occ) & (rd | pos.lances(WHITE));
    case DIRECT_D: return lanceEffect(WHITE, to, occ) & rookEffect(to, occ) & (rd | pos.lances(BLACK));
    case DIRECT_R:
    case DIRECT_L: return rookEffect(to, occ) & rd;
    default: return bishopEffect(to, occ) & (pos.bishop_horse(BLACK) | pos.bishop_horse(WHITE));
  }
}

}  // namespace

bool Position::see_ge(Move m, Value threshold) const {
  const Square to = move_to(m);
  const bool drop = is_drop(m);
  const Square from = drop ? SQ_NB : move_from(m);
  const Piece kind = drop ? move_dropped_piece(m) : type_of(board[from]);

  int balance = CapturePieceValue[board[to]];
  if (balance < threshold) return false;
  if (kind == KING) return true;
  balance -= CapturePieceValue[kind];
  if (balance >= threshold) return true;

  Bitboard occupied = occupiedBB;
  if (!drop) occupied = occupied.and_not(Bitboard(from));
  occupied ^= to;
  Bitboard attackers = attackers_to(to, occupied) & occupied;
  const StateInfo* si = checked_state();
  Color stm = ~color_of(moved_piece_after(m));
  bool res = true;

  for (;;) {
    Bitboard stmAttackers = attackers & byColorBB[stm];
    // Pinned pieces stay out while all their pinners stand.
    if (!(si->pinnersForKing[stm].and_not(occupied))) stmAttackers = stmAttackers.and_not(si->blockersForKing[stm]);
    if (!stmAttackers) return res;

    // Least valuable attacker first.
    const Bitboard hdk = groupBB[GROUP_HDK][stm];
    const Bitboard groups[] = {
        groupBB[GROUP_PAWN][stm],
        groupBB[GROUP_LANCE][stm],
        groupBB[GROUP_KNIGHT][stm],
        groupBB[GROUP_SILVER][stm],
        groupBB[GROUP_GOLDS][stm],
        groupBB[GROUP_BISHOP_HORSE][stm].and_not(hdk),
        groupBB[GROUP_ROOK_DRAGON][stm].and_not(hdk),
        groupBB[GROUP_BISHOP_HORSE][stm] & hdk,
        groupBB[GROUP_ROOK_DRAGON][stm] & hdk,
    };
    Square sq = SQ_NB;
    for (const Bitboard& g : groups) {
      const Bitboard b = stmAttackers & g;
      if (b) {
        sq = b.lsb();
        break;
      }
    }
    if (sq == SQ_NB)  // only the king is left: it may take only if nothing recaptures
      return bool(attackers & byColorBB[~stm]) == res;

    occupied ^= sq;
    if (Effect8::directions_of(to, sq)) attackers |= xray_attackers(*this, to, sq, occupied);
    attackers &= occupied;

    const int w = CapturePieceValue[type_of(board[sq])];
    balance = res ? balance + w : balance - w;
    res = !res;
    if (res == (balance >= threshold)) return res;
    stm = ~stm;
  }
}
