// Board moves, drops, evasions and checking moves, specialised by colour,
// generation kind and the include-all-non-promotions flag.
#include "movegen.h"

#include <cassert>

#include "bitboard.h"
#include "position.h"

namespace {

// Promotion zone as a rank mask: bit r for BLACK, bit r + 16 for WHITE.
constexpr uint32_t ZONE_RANK_MASK = 0x1c00007;
// The zone is tested with one shift and no branch on the rank. For BLACK, rank indices 0 to 2 hit
// bits 0 to 2. For WHITE, index 6 becomes bit 22, the lowest of the upper three set bits, and
// index 5 becomes bit 21, which is clear.
template <Color Us>
constexpr bool in_zone(Square sq) {
  return (ZONE_RANK_MASK >> (SquareToRank[sq] + (Us == WHITE ? 16 : 0))) & 1;
}
// Rank counted from the mover's far end: 0 = last rank, 1 = second-to-last.
template <Color Us>
inline int rank_from_far_end(Square sq) {
  return Us == BLACK ? SquareToRank[sq] : 8 - SquareToRank[sq];
}
template <Color Us>
inline const Bitboard& last_rank_bb() {
  return Us == BLACK ? RANK1_BB : RANK9_BB;
}
template <Color Us>
inline Bitboard last_two_ranks_bb() {
  return Us == BLACK ? (RANK1_BB | RANK2_BB) : (RANK8_BB | RANK9_BB);
}

// Writes only the move field and returns the next free slot. Nothing checks for the end of the
// buffer, so the caller has to supply enough room for the whole generation.
inline ExtMove* emit(ExtMove* m, uint32_t word) {
  m->move = Move(word);
  return m + 1;
}
// Move words: destination added to (origin << 7) + piece-and-flag bits.
inline uint32_t base_of(Square from, Piece pc) { return (uint32_t(from) << 7) + (uint32_t(pc) << 16); }
// The piece field gets the piece as it stands after the move, so promotion changes both the flag
// and the piece. Every base leaves the low seven bits zero, which is why adding the destination
// completes the word without a carry.
inline uint32_t promote_base_of(Square from, Piece pc) {
  return (uint32_t(from) << 7) + MOVE_PROMOTE + (uint32_t(pc + PIECE_PROMOTE) << 16);
}

// ---------------------------------------------------------------- per-piece steps

template <Color Us, bool All>
inline ExtMove* pawn_moves_from(ExtMove* m, Square from, Square to, Piece pc) {
  // Only the destination is tested, because a pawn moves forward and cannot leave the zone. In the
  // zone the promotion comes first, and the plain move follows only with All and off the last
  // rank, where an unpromoted pawn could never move again.
  if (in_zone<Us>(to)) {
    m = emit(m, promote_base_of(from, pc) + to);
    if (All && rank_from_far_end<Us>(to) != 0) m = emit(m, base_of(from, pc) + to);
  } else {
    m = emit(m, base_of(from, pc) + to);
  }
  return m;
}

// A lance moves only forward, so the destination alone decides promotion. Without All, the plain
// move is left out on the second-to-last rank too. A BLACK lance reaching rank indices 3, 2, 1 and
// 0 thus yields plain, both, promotion only and promotion only; with All, index 1 also yields
// both.
template <Color Us, bool All>
inline ExtMove* lance_moves(ExtMove* m, Square from, Piece pc, Bitboard reach) {
  const uint32_t pb = promote_base_of(from, pc), nb = base_of(from, pc);
  Bitboard pro = reach & EnemyField[Us];
  while (pro) m = emit(m, pb + pro.pop());
  Bitboard non = All ? reach.and_not(last_rank_bb<Us>()) : reach.and_not(last_two_ranks_bb<Us>());
  while (non) m = emit(m, nb + non.pop());
  return m;
}

// There is no All flag here: promoting and staying a knight are both generated wherever allowed.
// On the two farthest ranks an unpromoted knight has no further move, so only the promotion is
// emitted there. On the third rank both are.
template <Color Us>
inline ExtMove* knight_moves(ExtMove* m, Square from, Piece pc, Bitboard reach) {
  const uint32_t pb = promote_base_of(from, pc), nb = base_of(from, pc);
  while (reach) {
    Square to = reach.pop();
    if (in_zone<Us>(to)) m = emit(m, pb + to);
    if (rank_from_far_end<Us>(to) >= 2) m = emit(m, nb + to);
  }
  return m;
}

template <Color Us>
inline ExtMove* silver_moves(ExtMove* m, Square from, Piece pc, Bitboard reach) {
  const uint32_t pb = promote_base_of(from, pc), nb = base_of(from, pc);
  // Starting inside the zone allows promotion on every destination, even one outside it. A silver
  // also moves backward, so testing the destination alone would lose the promotions made while
  // leaving the zone.
  if (in_zone<Us>(from)) {
    while (reach) {
      Square to = reach.pop();
      m = emit(m, pb + to);
      m = emit(m, nb + to);
    }
  } else {
    Bitboard pro = reach & EnemyField[Us];
    while (pro) {
      Square to = pro.pop();
      m = emit(m, pb + to);
      m = emit(m, nb + to);
    }
    Bitboard non = reach.and_not(EnemyField[Us]);
    while (non) m = emit(m, nb + non.pop());
  }
  return m;
}

// Unpromoted bishop or rook.
template <Color Us, bool All>
inline ExtMove* slider_moves(ExtMove* m, Square from, Piece pc, Bitboard reach) {
  // The zone rule is the silver's: origin or destination inside is enough. Without All, the plain
  // move is dropped wherever the promotion is possible, since the promoted piece keeps all the
  // slider's moves and adds single steps.
  const uint32_t pb = promote_base_of(from, pc), nb = base_of(from, pc);
  if (in_zone<Us>(from)) {
    while (reach) {
      Square to = reach.pop();
      m = emit(m, pb + to);
      if (All) m = emit(m, nb + to);
    }
  } else {
    Bitboard pro = reach & EnemyField[Us];
    while (pro) {
      Square to = pro.pop();
      m = emit(m, pb + to);
      if (All) m = emit(m, nb + to);
    }
    Bitboard non = reach.and_not(EnemyField[Us]);
    while (non) m = emit(m, nb + non.pop());
  }
  return m;
}

// For pieces that cannot promote: golds, kings and pieces already promoted. The piece must already
// be in its final form, as it goes into the move word unchanged.
inline ExtMove* plain_moves(ExtMove* m, Square from, Piece pc, Bitboard reach) {
  const uint32_t nb = base_of(from, pc);
  while (reach) m = emit(m, nb + reach.pop());
  return m;
}

// Own pawns pushed one square forward (pawns on the last rank cannot exist,
// the masks just keep a malformed position from wrapping into the next file).
template <Color Us>
inline Bitboard pawn_pushes(const Bitboard& pawns) {
  if (Us == BLACK) return Bitboard(pawns.p[0] >> 1, pawns.p[1] >> 1).and_not(RANK9_BB);
  // The shift can push a bit past the squares a word holds, for instance from bit 62 to bit 63 of
  // the first word. ALL_BB removes such bits, and the rank mask removes those that landed in the
  // next file.
  return (Bitboard(pawns.p[0] << 1, pawns.p[1] << 1) & ALL_BB).and_not(RANK1_BB);
}
// Change of the square index for one step forward. Subtracting it from a destination gives back
// the origin: a BLACK pawn arriving on 14 came from 14 - (-1) = 15.
constexpr int FORWARD_DELTA[COLOR_NB] = {-1, +1};

template <Color Us, bool All>
ExtMove* generate_pawn_moves(const Position& pos, ExtMove* m, const Bitboard& target) {
  // All pawns are pushed at once and the result is cut to the target. No origin needs storing,
  // because exactly one square can push to a given destination.
  Bitboard to_bb = pawn_pushes<Us>(pos.pieces(Us, GROUP_PAWN)) & target;
  const Piece pc = make_piece(Us, PAWN);
  while (to_bb) {
    Square to = to_bb.pop();
    m = pawn_moves_from<Us, All>(m, to - FORWARD_DELTA[Us], to, pc);
  }
  return m;
}

}  // namespace

// Every move of the piece on `from` onto `target` (pawn: its single forward square).
template <Color Us, bool All>
ExtMove* make_move_target_general(const Position& pos, Piece pc, Square from, const Bitboard& target, ExtMove* m) {
  // The occupancy includes the moving piece itself, and sliders stop at the first piece met, of
  // either colour. Own pieces are not removed here, so target must leave them out.
  const Bitboard occ = pos.pieces();
  switch (type_of(pc)) {
    case PAWN: {
      // A pawn attacks one square, so the intersection holds at most one and lsb() is the whole
      // answer. It is empty when the target excludes that square.
      Bitboard to = pawnEffect(Us, from) & target;
      if (to) m = pawn_moves_from<Us, All>(m, from, to.lsb(), pc);
      return m;
    }
    case LANCE: return lance_moves<Us, All>(m, from, pc, lanceEffect(Us, from, occ) & target);
    case KNIGHT: return knight_moves<Us>(m, from, pc, knightEffect(Us, from) & target);
    case SILVER: return silver_moves<Us>(m, from, pc, silverEffect(Us, from) & target);
    case BISHOP: return slider_moves<Us, All>(m, from, pc, bishopEffect(from, occ) & target);
    case ROOK: return slider_moves<Us, All>(m, from, pc, rookEffect(from, occ) & target);
    default: return plain_moves(m, from, pc, effects_from(pc, from, occ) & target);
  }
}

// ---------------------------------------------------------------- drops

// The full move word of a drop of pt by Us onto square 0; add the target square.
template <Color Us>
constexpr uint32_t drop_base(Piece pt) {
  // With destination zero the low bits are free, so adding a square turns this base into a
  // complete drop move.
  return uint32_t(make_move_drop(pt, SQ_ZERO, Us));
}

// Drops every kind held in hand onto target. Target must contain empty squares only, since
// occupancy is not tested here. Own king safety is not tested either.
template <Color Us>
ExtMove* generate_drop_moves(const Position& pos, ExtMove* m, const Bitboard& target) {
  constexpr Color Them = ~Us;
  const Hand h = pos.hand_of(Us);
  if (h == HAND_ZERO) return m;
  const HandKind hk = toHandKind(h);

  if (hand_exists(h, PAWN)) {
    // Files holding an own pawn: adding ranks 1-8 to the pawns of ranks 1-8
    // of each file carries into its rank-9 bit exactly when the file has one
    // there, and never into the next file; rank-9 pawns are or-ed in (a
    // position read from outside may hold two pawns on a file, or a pawn on
    // its last rank).
    constexpr uint64_t RANK1_8_P0 = 0x7FFFFFFFFFFFFFFFULL & ~(0x40201008040201ULL << 8);
    // The same carry mask for the second word, which holds the last two files. Within a file, a
    // pawn on the third rank gives 255 + 4 = 259, which sets bit 8, while an empty file stays at
    // 255. Even eight pawns give 510, below the 512 that would reach the next file.
    constexpr uint64_t RANK1_8_P1 = 0x3FFFFULL & ~(0x201ULL << 8);
    const Bitboard pawns = pos.pieces(Us, GROUP_PAWN);
    const uint64_t w0 = pext64(((pawns.p[0] & RANK1_8_P0) + RANK1_8_P0) | pawns.p[0], RANK9_BB.p[0]);
    const uint64_t w1 = pext64(((pawns.p[1] & RANK1_8_P1) + RANK1_8_P1) | pawns.p[1], RANK9_BB.p[1]);
    // Packs the nine file flags into one index: the first word supplies bits 0 to 6, the second
    // bits 7 and 8. Pawns on the first and ninth files give 1 + 256 = 257.
    const int pattern = int((w1 << 7) + w0) & 511;
    // The table lookup alone must rule out files that already hold an own pawn and the last rank.
    // Nothing further down checks either.
    Bitboard cand = PAWN_DROP_MASK_BB[pattern][Us] & target;
    // No mating by a pawn drop.
    const Bitboard front = pawnEffect(Them, pos.king_square(Them)) & cand;
    // Only the square directly before the enemy king can make a pawn drop check, so legal_drop
    // runs at most once. The square is known to be in cand, so the xor clears it.
    if (front) {
      const Square s = front.lsb();
      if (!pos.legal_drop(s)) cand ^= s;
    }
    const uint32_t base = drop_base<Us>(PAWN);
    while (cand) m = emit(m, base + cand.pop());
  }

  // With nothing but pawns in hand the work is done, and the rank split below is skipped.
  if (!(hk & ~uint32_t(HAND_KIND_PAWN))) return m;

  // Drop bases of the kinds held, at most six besides pawns. next_lance is the index after the
  // knight and next_other the index after knight and lance. A hand of knight, lance and gold gives
  // next_lance = 1 and next_other = 2.
  uint32_t kinds[6];
  int n = 0, next_lance = 0, next_other = 0;
  // knight, lance first so that the rank-restricted regions can skip a prefix
  if (hk & (1u << (KNIGHT - 1))) kinds[n++] = drop_base<Us>(KNIGHT);
  next_lance = n;
  if (hk & (1u << (LANCE - 1))) kinds[n++] = drop_base<Us>(LANCE);
  next_other = n;
  if (hk & (1u << (SILVER - 1))) kinds[n++] = drop_base<Us>(SILVER);
  if (hk & (1u << (GOLD - 1))) kinds[n++] = drop_base<Us>(GOLD);
  if (hk & (1u << (BISHOP - 1))) kinds[n++] = drop_base<Us>(BISHOP);
  if (hk & (1u << (ROOK - 1))) kinds[n++] = drop_base<Us>(ROOK);

  auto emit_all = [&](Bitboard squares, int first) {
    while (squares) {
      const Square to = squares.pop();
      for (int i = first; i < n; ++i) m = emit(m, kinds[i] + to);
    }
  };
  // Without knight or lance no rank is restricted, so one pass over the target is enough.
  if (next_other == 0) {
    emit_all(target, 0);
  } else {
    const Bitboard last = Us == BLACK ? RANK1_BB : RANK9_BB;
    const Bitboard second = Us == BLACK ? RANK2_BB : RANK8_BB;
    // Starting further into kinds leaves out the pieces that would be stuck: neither knight nor
    // lance on the last rank, no knight on the second, everything elsewhere. With knight, lance
    // and gold held, these squares get one, two and three drops each.
    emit_all(target & last, next_other);
    emit_all(target & second, next_lance);
    emit_all(target.and_not(last | second), 0);
  }
  return m;
}

// ---------------------------------------------------------------- board moves

// Board moves of every piece group in the fixed order onto target (pawns onto
// pawn_target); the king only when WithKing.
template <Color Us, bool All, bool WithKing>
ExtMove* generate_board_moves(const Position& pos, ExtMove* m, const Bitboard& target, const Bitboard& pawn_target) {
  // The moves are pseudo-legal: pins and attacks on the king's destination are not looked at. The
  // moves come out piece group by piece group, so changing the blocks changes the order callers
  // see.
  const Bitboard occ = pos.pieces();

  // 1. pawns
  m = generate_pawn_moves<Us, All>(pos, m, pawn_target);

  // 2. lances
  {
    const Piece pc = make_piece(Us, LANCE);
    Bitboard b = pos.pieces(Us, GROUP_LANCE);
    while (b) {
      const Square from = b.pop();
      m = lance_moves<Us, All>(m, from, pc, lanceEffect(Us, from, occ) & target);
    }
  }
  // 3. knights
  {
    const Piece pc = make_piece(Us, KNIGHT);
    Bitboard b = pos.pieces(Us, GROUP_KNIGHT);
    while (b) {
      const Square from = b.pop();
      m = knight_moves<Us>(m, from, pc, knightEffect(Us, from) & target);
    }
  }
  // 4. silvers
  {
    const Piece pc = make_piece(Us, SILVER);
    Bitboard b = pos.pieces(Us, GROUP_SILVER);
    while (b) {
      const Square from = b.pop();
      m = silver_moves<Us>(m, from, pc, silverEffect(Us, from) & target);
    }
  }
  // 5. unpromoted bishops and rooks
  {
    // Bishops share a group with horses and rooks with dragons. Removing the promoted ones leaves
    // the pieces that can still promote, while the others are picked up by the last block.
    Bitboard b =
        (pos.pieces(Us, GROUP_BISHOP_HORSE) | pos.pieces(Us, GROUP_ROOK_DRAGON)).and_not(pos.pieces(Us, GROUP_HDK));
    while (b) {
      const Square from = b.pop();
      const Piece pc = pos.piece_on(from);
      const Bitboard reach = type_of(pc) == BISHOP ? bishopEffect(from, occ) : rookEffect(from, occ);
      m = slider_moves<Us, All>(m, from, pc, reach & target);
    }
  }
  // 6. gold-movers, horses, dragons (and the king)
  {
    Bitboard b = pos.pieces(Us, GROUP_GOLDS) | pos.pieces(Us, GROUP_HDK);
    // The king belongs to this group. The evasion generator produces its own king moves, and
    // leaving the king in would repeat some of them.
    if (!WithKing) b = b.and_not(SquareBB[pos.king_square(Us)]);
    while (b) {
      const Square from = b.pop();
      const Piece pc = pos.piece_on(from);
      Bitboard reach;
      switch (type_of(pc)) {
        case KING: reach = kingEffect(from); break;
        case HORSE: reach = horseEffect(from, occ); break;
        case DRAGON: reach = dragonEffect(from, occ); break;
        default: reach = goldEffect(Us, from); break;  // gold and the promoted minor pieces
      }
      m = plain_moves(m, from, pc, reach & target);
    }
  }
  return m;
}

// ---------------------------------------------------------------- general moves

template <MOVE_GEN_TYPE GenType, Color Us, bool All>
ExtMove* generate_general(const Position& pos, ExtMove* m, Square recapSq) {
  constexpr Color Them = ~Us;
  const Bitboard occ = pos.pieces();
  const Bitboard empties = ~occ;

  // Pawns have a separate target so that their promotions can be moved from the quiet set to the
  // capture set. The other pieces use the plain one.
  Bitboard target, pawn_target;
  switch (GenType) {
    case GEN_QUIETS: target = pawn_target = empties; break;
    case GEN_CAPTURES: target = pawn_target = pos.pieces(Them); break;
    case GEN_CAPTURES_PAWN_PROMO:
      target = pos.pieces(Them);
      // Pawn pushes into the zone count with the captures here, and GEN_QUIETS_NO_PAWN_PROMO
      // removes the same squares from its pawns. The two kinds together therefore cover each board
      // move once, with no overlap.
      pawn_target = target | EnemyField[Us].and_not(pos.pieces(Us));
      break;
    case GEN_QUIETS_NO_PAWN_PROMO:
      target = empties;
      pawn_target = empties.and_not(EnemyField[Us]);
      break;
    case GEN_NON_EVASIONS:
    case GEN_NON_EVASIONS_ALL: target = pawn_target = ~pos.pieces(Us); break;
    case GEN_RECAPTURES:
    // The square is used as given, without removing own pieces, so it must not hold a piece of the
    // side to move. No drops follow for this kind.
    case GEN_RECAPTURES_ALL: target = pawn_target = SquareBB[recapSq]; break;
    default: assert(false); target = pawn_target = ZERO_BB;
  }

  // The king is included and may step onto an attacked square, so the result needs a legality test
  // before a move is played.
  m = generate_board_moves<Us, All, true>(pos, m, target, pawn_target);

  // drops after every board move
  if (GenType == GEN_QUIETS || GenType == GEN_QUIETS_NO_PAWN_PROMO || GenType == GEN_NON_EVASIONS ||
      GenType == GEN_NON_EVASIONS_ALL)
    m = generate_drop_moves<Us>(pos, m, empties);
  return m;
}

// ---------------------------------------------------------------- evasions

template <Color Us, bool All>
ExtMove* generate_evasions(const Position& pos, ExtMove* m) {
  const Square ksq = pos.king_square(Us);
  const Bitboard checkers = pos.checkers();
  // At least one checker is required: checksq becomes a real square only in the loop below, and it
  // later indexes BetweenBB.
  assert(checkers);
  // The king is lifted off the board so that a checking slider sees through it. Otherwise the
  // square right behind the king on the line of check would look shielded, and a retreat along
  // that line would be generated.
  const Bitboard occ_wo_king = pos.pieces().and_not(SquareBB[ksq]);

  // Collects only the squares attacked by the checkers. A king move onto a square covered by
  // another enemy piece still gets through, including the capture of a protected checker, and is
  // left for the legality test.
  Bitboard attacked = ZERO_BB;
  int count = 0;
  Square checksq = SQ_NB;
  foreach_bb(checkers, [&](Square s) {
    attacked |= effects_from(pos.piece_on(s), s, occ_wo_king);
    checksq = s;
    ++count;
  });

  // king moves off the attacked squares
  m = plain_moves(m, ksq, make_piece(Us, KING), kingEffect(ksq).and_not(pos.pieces(Us) | attacked));
  // In a double check no single capture or interposition answers both checkers, so king moves are
  // the only ones.
  if (count >= 2) return m;

  // Empty when the checker is adjacent or a knight. Then capturing the checker is the only answer
  // besides moving the king, and no drop is generated.
  const Bitboard between = BetweenBB[checksq][ksq];
  const Bitboard target = between | SquareBB[checksq];

  // captures of the checker and interpositions by every piece but the king
  m = generate_board_moves<Us, All, false>(pos, m, target, target);
  // Drops go only between checker and king, because the checker's own square is occupied.
  return generate_drop_moves<Us>(pos, m, between);
}

// ---------------------------------------------------------------- checks

// Moves of pc on `from` onto `target` that check a king on ksq by the moving piece itself.
template <Color Us, bool All>
ExtMove* make_move_check(const Position& pos, Piece pc, Square from, Square ksq, const Bitboard& target, ExtMove* m) {
  // Attack sets are taken backwards from the king with the opposite colour: a square that a Them
  // gold on ksq would attack is one from which an Us gold attacks ksq. Intersecting such a set
  // with the piece's reach gives the checking destinations directly.
  constexpr Color Them = ~Us;
  const Bitboard occ = pos.pieces();
  const Bitboard G = goldEffect(Them, ksq);
  const bool from_in_zone = in_zone<Us>(from);
  // Destinations on which promotion is allowed: anywhere if the piece starts in the zone,
  // otherwise only inside it.
  const Bitboard zone = from_in_zone ? ALL_BB : EnemyField[Us];
  const uint32_t pb = promote_base_of(from, pc), nb = base_of(from, pc);
  auto emit_all = [&](Bitboard b, uint32_t base) {
    while (b) m = emit(m, base + b.pop());
  };

  switch (type_of(pc)) {
    case PAWN: {
      const Bitboard fwd = pawnEffect(Us, from) & target;
      // A promoted pawn checks like a gold, an unpromoted one only from the square before the
      // king. With All, that square can yield both moves when it lies in the zone. Without All,
      // the plain move is kept only outside the zone.
      emit_all(fwd & G & EnemyField[Us], pb);
      Bitboard non = fwd & pawnEffect(Them, ksq);
      non = All ? non.and_not(last_rank_bb<Us>()) : non.and_not(EnemyField[Us]);
      emit_all(non, nb);
      return m;
    }
    case LANCE: {
      emit_all(lanceEffect(Us, from, occ) & target & G & zone, pb);
      // Direct non-promoting check only by capturing the one piece between.
      if (lanceStepEffect(Us, from).test(ksq)) {
        // On the king's file an unpromoted lance gains a check only by removing a single blocker.
        // With two pieces between, the line stays closed after the capture. A lone own piece
        // cannot be taken, hence the Them mask.
        const Bitboard mid = BetweenBB[from][ksq] & occ;
        if (mid && !mid.more_than_one()) {
          const Bitboard to = mid & pos.pieces(Them) & target;
          emit_all(All ? to.and_not(last_rank_bb<Us>()) : to.and_not(last_two_ranks_bb<Us>()), nb);
        }
      }
      return m;
    }
    case KNIGHT: {
      const Bitboard reach = knightEffect(Us, from) & target;
      emit_all(reach & G & zone, pb);
      // The last two ranks are excluded because an unpromoted knight may not stand there, whatever
      // it would attack.
      emit_all((reach & knightEffect(Them, ksq)).and_not(last_two_ranks_bb<Us>()), nb);
      return m;
    }
    case SILVER: {
      const Bitboard reach = silverEffect(Us, from) & target;
      emit_all(reach & G & zone, pb);
      emit_all(reach & silverEffect(Them, ksq), nb);
      return m;
    }
    case BISHOP: {
      const Bitboard reach = bishopEffect(from, occ) & target;
      emit_all(reach & horseEffect(ksq, occ) & zone, pb);
      Bitboard non = reach & bishopEffect(ksq, occ);
      // Keeps the slider rule of ordinary generation: without All, no plain move where promotion
      // is possible. From inside the zone promotion is always possible, so nothing is left.
      if (!All) non = from_in_zone ? ZERO_BB : non.and_not(EnemyField[Us]);
      emit_all(non, nb);
      return m;
    }
    case ROOK: {
      const Bitboard reach = rookEffect(from, occ) & target;
      emit_all(reach & dragonEffect(ksq, occ) & zone, pb);
      Bitboard non = reach & rookEffect(ksq, occ);
      if (!All) non = from_in_zone ? ZERO_BB : non.and_not(EnemyField[Us]);
      emit_all(non, nb);
      return m;
    }
    case GOLD:
    case PRO_PAWN:
    case PRO_LANCE:
    case PRO_KNIGHT:
    case PRO_SILVER: emit_all(goldEffect(Us, from) & target & G, nb); return m;
    case HORSE: emit_all(horseEffect(from, occ) & horseEffect(ksq, occ) & target, nb); return m;
    case DRAGON: emit_all(dragonEffect(from, occ) & dragonEffect(ksq, occ) & target, nb); return m;
    // The king gives no direct check. It can still uncover one, which generate_checks handles
    // through make_move_target_general.
    default: return m;
  }
}

// Combines checks by discovery, direct checks and checking drops. Own king safety is not examined,
// so callers must test legality.
template <MOVE_GEN_TYPE GenType, Color Us, bool All>
ExtMove* generate_checks(const Position& pos, ExtMove* m) {
  constexpr Color Them = ~Us;
  const Square ksq = pos.king_square(Them);
  if (ksq == SQ_NB) return m;  // nothing to check
  const Bitboard occ = pos.pieces();
  const Bitboard empties = ~occ;
  const Bitboard T = (GenType == GEN_CHECKS || GenType == GEN_CHECKS_ALL) ? ~pos.pieces(Us) : empties;

  // Pieces whose square makes a direct check conceivable, looked up per kind to avoid trying the
  // rest. Horses are matched against their own table as well as the bishop's, and rooks and
  // dragons are all taken without a lookup. make_move_check then finds the actual checks.
  const Bitboard X = (pos.pieces(Us, GROUP_PAWN) & CheckCandidateBB[ksq][CHECK_CAND_PAWN][Us]) |
                     (pos.pieces(Us, GROUP_LANCE) & CheckCandidateBB[ksq][CHECK_CAND_LANCE][Us]) |
                     (pos.pieces(Us, GROUP_KNIGHT) & CheckCandidateBB[ksq][CHECK_CAND_KNIGHT][Us]) |
                     (pos.pieces(Us, GROUP_SILVER) & CheckCandidateBB[ksq][CHECK_CAND_SILVER][Us]) |
                     (pos.pieces(Us, GROUP_BISHOP_HORSE) & CheckCandidateBB[ksq][CHECK_CAND_BISHOP][Us]) |
                     (pos.horses(Us) & CheckCandidateBB[ksq][CHECK_CAND_HORSE][Us]) |
                     (pos.pieces(Us, GROUP_GOLDS) & CheckCandidateBB[ksq][CHECK_CAND_GOLD][Us]) |
                     pos.pieces(Us, GROUP_ROOK_DRAGON);
  // Own pieces standing between an own slider and the enemy king. Any move that leaves the line
  // uncovers a check.
  const Bitboard D = pos.blockers_for_king(Them) & pos.pieces(Us);

  Bitboard d = D;
  while (d) {
    const Square from = d.pop();
    const Piece pc = pos.piece_on(from);
    // Moves off the line check whatever the piece attacks afterwards, so they need no further
    // test. Moves along the line keep it blocked and count only as direct checks. The two targets
    // are disjoint, so no move appears twice.
    m = make_move_target_general<Us, All>(pos, pc, from, T.and_not(LineBB[ksq][from]), m);
    if (X.test(from)) m = make_move_check<Us, All>(pos, pc, from, ksq, T & LineBB[ksq][from], m);
  }
  // The blockers have been dealt with completely, direct checks included. Taking them again would
  // duplicate moves.
  Bitboard x = X.and_not(D);
  while (x) {
    const Square from = x.pop();
    m = make_move_check<Us, All>(pos, pos.piece_on(from), from, ksq, T, m);
  }

  // checking drops
  const Hand h = pos.hand_of(Us);
  if (h != HAND_ZERO) {
    auto drops = [&](Piece pt, const Bitboard& squares) {
      // Drops use the empty squares even when the board moves may capture. No rank test is needed
      // for lance or knight, since the king they attack lies ahead of them.
      Bitboard b = squares & empties;
      const uint32_t base = drop_base<Us>(pt);
      while (b) m = emit(m, base + b.pop());
    };
    if (hand_exists(h, PAWN)) {
      const Bitboard b = pawnEffect(Them, ksq) & empties;
      if (b) {
        const Square to = b.lsb();
        // One square is in question, so a look at its file replaces the file pattern used for
        // general drops. legal_drop then rejects a drop that mates.
        if (!(FILE_BB[file_of(to)] & pos.pieces(Us, GROUP_PAWN)) && pos.legal_drop(to))
          m = emit(m, drop_base<Us>(PAWN) + to);
      }
    }
    if (hand_exists(h, LANCE)) drops(LANCE, pos.check_squares(LANCE));
    if (hand_exists(h, KNIGHT)) drops(KNIGHT, pos.check_squares(KNIGHT));
    if (hand_exists(h, SILVER)) drops(SILVER, pos.check_squares(SILVER));
    if (hand_exists(h, GOLD)) drops(GOLD, pos.check_squares(GOLD));
    if (hand_exists(h, BISHOP)) drops(BISHOP, pos.check_squares(BISHOP));
    if (hand_exists(h, ROOK)) drops(ROOK, pos.check_squares(ROOK));
  }
  return m;
}

// ---------------------------------------------------------------- dispatch

namespace {

// Removes the moves rejected by keep(), pulling the last move into each hole.
template <typename Keep>
ExtMove* compact(ExtMove* cur, ExtMove* last, Keep keep) {
  // The pulled-in move is tested before cur advances, so none escapes the test. If a is rejected
  // in a, b, c, then c takes its place and is tested next, leaving c, b. The original order is not
  // kept.
  while (cur != last) {
    if (keep(cur->move)) ++cur;
    else *cur = (--last)->move;
  }
  return last;
}

template <Color Us, bool All>
ExtMove* generate_legal(const Position& pos, ExtMove* m) {
  ExtMove* last =
      pos.checkers() ? generate_evasions<Us, All>(pos, m) : generate_general<GEN_NON_EVASIONS, Us, All>(pos, m, SQ_NB);
  // The pinned pieces are found once and handed to every legality test instead of being worked out
  // per move.
  const Bitboard pinned = pos.pinned_pieces(Us);
  return compact(m, last, [&](Move mv) { return pos.legal(mv, &pinned); });
}

// Maps a public kind to the generator kind and the All flag. There is no general definition, so a
// kind without an entry below fails to compile.
template <MOVE_GEN_TYPE T>
struct GenTraits;
#define GEN_TRAIT(T, GT, ALL)                 \
  template <>                                 \
  struct GenTraits<T> {                       \
    static constexpr MOVE_GEN_TYPE base = GT; \
    static constexpr bool all = ALL;          \
  };
// Most _ALL kinds fold into their plain kind plus the flag. The check kinds keep their own names
// as base, and generate_checks accepts both forms when choosing its target.
GEN_TRAIT(GEN_QUIETS, GEN_QUIETS, false)
GEN_TRAIT(GEN_CAPTURES, GEN_CAPTURES, false)
GEN_TRAIT(GEN_CAPTURES_PAWN_PROMO, GEN_CAPTURES_PAWN_PROMO, false)
GEN_TRAIT(GEN_QUIETS_NO_PAWN_PROMO, GEN_QUIETS_NO_PAWN_PROMO, false)
GEN_TRAIT(GEN_EVASIONS, GEN_EVASIONS, false)
GEN_TRAIT(GEN_EVASIONS_ALL, GEN_EVASIONS, true)
GEN_TRAIT(GEN_NON_EVASIONS, GEN_NON_EVASIONS, false)
GEN_TRAIT(GEN_NON_EVASIONS_ALL, GEN_NON_EVASIONS, true)
GEN_TRAIT(GEN_LEGAL, GEN_LEGAL, false)
GEN_TRAIT(GEN_LEGAL_ALL, GEN_LEGAL, true)
GEN_TRAIT(GEN_CHECKS, GEN_CHECKS, false)
GEN_TRAIT(GEN_CHECKS_ALL, GEN_CHECKS_ALL, true)
GEN_TRAIT(GEN_QUIET_CHECKS, GEN_QUIET_CHECKS, false)
GEN_TRAIT(GEN_QUIET_CHECKS_ALL, GEN_QUIET_CHECKS_ALL, true)
GEN_TRAIT(GEN_RECAPTURES, GEN_RECAPTURES, false)
GEN_TRAIT(GEN_RECAPTURES_ALL, GEN_RECAPTURES, true)
#undef GEN_TRAIT

template <MOVE_GEN_TYPE T, Color Us>
ExtMove* generate_for(const Position& pos, ExtMove* m, Square recapSq) {
  constexpr MOVE_GEN_TYPE B = GenTraits<T>::base;
  constexpr bool All = GenTraits<T>::all;
  if constexpr (B == GEN_EVASIONS) {
    return generate_evasions<Us, All>(pos, m);
  } else if constexpr (B == GEN_LEGAL) {
    // The next branch picks the check kinds by enum range, so the four of them must stay adjacent,
    // and no other kind may be placed between them.
    return generate_legal<Us, All>(pos, m);
  } else if constexpr (B >= GEN_CHECKS && B <= GEN_QUIET_CHECKS_ALL) {
    ExtMove* last = generate_checks<B, Us, All>(pos, m);
    // The check generator ignores a check against the mover, so when there is one, moves that fail
    // to answer it are filtered out here. This may reorder the list.
    if (pos.checkers()) last = compact(m, last, [&](Move mv) { return pos.template pseudo_legal<true>(mv); });
    return last;
  } else {
    return generate_general<B, Us, All>(pos, m, recapSq);
  }
}

}  // namespace

// Turns the side to move into a template argument once, so the generators below carry no colour
// test at run time. Moves are written from mlist on, and the returned end equals mlist when there
// are none.
template <MOVE_GEN_TYPE T>
ExtMove* generate_moves(const Position& pos, ExtMove* mlist) {
  static_assert(T != GEN_RECAPTURES && T != GEN_RECAPTURES_ALL, "recaptures need a square");
  return pos.side_to_move() == BLACK ? generate_for<T, BLACK>(pos, mlist, SQ_NB)
                                     : generate_for<T, WHITE>(pos, mlist, SQ_NB);
}

template <MOVE_GEN_TYPE T>
ExtMove* generate_moves(const Position& pos, ExtMove* mlist, Square recapSq) {
  static_assert(T == GEN_RECAPTURES || T == GEN_RECAPTURES_ALL, "only recaptures take a square");
  return pos.side_to_move() == BLACK ? generate_for<T, BLACK>(pos, mlist, recapSq)
                                     : generate_for<T, WHITE>(pos, mlist, recapSq);
}

// The template bodies live in this source file, so other files can link only to the kinds
// instantiated here. A new kind needs an entry here and one in GenTraits.
#define INSTANTIATE(T) template ExtMove* generate_moves<T>(const Position&, ExtMove*);
INSTANTIATE(GEN_QUIETS)
INSTANTIATE(GEN_CAPTURES)
INSTANTIATE(GEN_CAPTURES_PAWN_PROMO)
INSTANTIATE(GEN_QUIETS_NO_PAWN_PROMO)
INSTANTIATE(GEN_EVASIONS)
INSTANTIATE(GEN_EVASIONS_ALL)
INSTANTIATE(GEN_NON_EVASIONS)
INSTANTIATE(GEN_NON_EVASIONS_ALL)
INSTANTIATE(GEN_LEGAL)
INSTANTIATE(GEN_LEGAL_ALL)
INSTANTIATE(GEN_CHECKS)
INSTANTIATE(GEN_CHECKS_ALL)
INSTANTIATE(GEN_QUIET_CHECKS)
INSTANTIATE(GEN_QUIET_CHECKS_ALL)
#undef INSTANTIATE
template ExtMove* generate_moves<GEN_RECAPTURES>(const Position&, ExtMove*, Square);
template ExtMove* generate_moves<GEN_RECAPTURES_ALL>(const Position&, ExtMove*, Square);

template ExtMove* generate_drop_moves<BLACK>(const Position&, ExtMove*, const Bitboard&);
template ExtMove* generate_drop_moves<WHITE>(const Position&, ExtMove*, const Bitboard&);
template ExtMove* make_move_target_general<BLACK, false>(const Position&, Piece, Square, const Bitboard&, ExtMove*);
template ExtMove* make_move_target_general<BLACK, true>(const Position&, Piece, Square, const Bitboard&, ExtMove*);
template ExtMove* make_move_target_general<WHITE, false>(const Position&, Piece, Square, const Bitboard&, ExtMove*);
template ExtMove* make_move_target_general<WHITE, true>(const Position&, Piece, Square, const Bitboard&, ExtMove*);
template ExtMove* make_move_check<BLACK, false>(const Position&, Piece, Square, Square, const Bitboard&, ExtMove*);
template ExtMove* make_move_check<BLACK, true>(const Position&, Piece, Square, Square, const Bitboard&, ExtMove*);
template ExtMove* make_move_check<WHITE, false>(const Position&, Piece, Square, Square, const Bitboard&, ExtMove*);
template ExtMove* make_move_check<WHITE, true>(const Position&, Piece, Square, Square, const Bitboard&, ExtMove*);

// True when no legal move exists; whether the king is in check is not asked. GEN_LEGAL leaves out
// some non-promotions, but each has a promoting twin with the same origin and destination, so the
// list is empty only if there is truly no move.
bool is_mated(const Position& pos) {
  ExtMove buf[MOVE_LIST_CAPACITY];
  return generate_moves<GEN_LEGAL>(pos, buf) == buf;
}
