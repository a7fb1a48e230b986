// One-ply mate detection without making moves: every pattern is decided with
// table lookups and attack tests on the unchanged position.
#include <cassert>

#include "mate1ply.h"
#include "position.h"

namespace Mate1Ply {

Bitboard CHECK_CAND_BB[MATE_CAND_KIND_NB][SQ_NB_PLUS1][COLOR_NB];
Bitboard CHECK_AROUND_BB[SQ_NB_PLUS1][8][COLOR_NB];
uint32_t NextSquare[SQ_NB_PLUS1][SQ_NB_PLUS1];
Bitboard RANK3_5BB, RANK5_7BB;

const char* const PhaseName[PHASE_NB] = {"none",    "drop",  "ranged-near", "lance",
                                         "distant", "short", "double",      "discovered"};

void init() {
  for (Square k = SQ_ZERO; k < SQ_NB; ++k)
    for (Color c : {BLACK, WHITE}) {
      // Squares from which a piece of colour c attacks t are the effects of the
      // other colour taken from t.
      const Color them = ~c;
      const Bitboard zone = EnemyField[c];
      const Bitboard gold_checks = goldEffect(them, k);
      const Bitboard gold_checks_in_zone = gold_checks & zone;
      const Bitboard not_king = ~SquareBB[k];
      auto checks_from = [&](int x) { return StepEffectsBB[k][them][x]; };

      Bitboard cand[MATE_CAND_KIND_NB];
      cand[MATE_CAND_PAWN] =
          step_origins(checks_from(PIECE_TYPE_CHECK_PAWN).and_not(zone), them, PIECE_TYPE_CHECK_PAWN);
      cand[MATE_CAND_PAWN_PROMOTING] = step_origins(gold_checks_in_zone, them, PIECE_TYPE_CHECK_PAWN);
      cand[MATE_CAND_LANCE] =
          checks_from(PIECE_TYPE_CHECK_LANCE) | step_origins(gold_checks_in_zone, them, PIECE_TYPE_CHECK_LANCE);
      cand[MATE_CAND_SHORT] = cand[MATE_CAND_PAWN] | cand[MATE_CAND_PAWN_PROMOTING] |
                              CheckCandidateBB[k][CHECK_CAND_KNIGHT][c] | CheckCandidateBB[k][CHECK_CAND_SILVER][c] |
                              CheckCandidateBB[k][CHECK_CAND_GOLD][c];
      for (int x = 0; x < MATE_CAND_KIND_NB; ++x) CHECK_CAND_BB[x][k][c] = cand[x] & not_king;

      const Bitboard around = kingEffect(k);
      CHECK_AROUND_BB[k][0][c] = ZERO_BB;
      for (int x = PIECE_TYPE_CHECK_LANCE; x <= PIECE_TYPE_CHECK_KING; ++x)
        CHECK_AROUND_BB[k][x][c] = step_origins(around, them, x) & not_king;
    }
  for (int x = 0; x < MATE_CAND_KIND_NB; ++x)
    for (Color c : {BLACK, WHITE}) CHECK_CAND_BB[x][SQ_NB][c] = ZERO_BB;
  for (int x = 0; x < 8; ++x)
    for (Color c : {BLACK, WHITE}) CHECK_AROUND_BB[SQ_NB][x][c] = ZERO_BB;

  for (Square a = SQ_ZERO; a < SQ_NB_PLUS1; ++a)
    for (Square b = SQ_ZERO; b < SQ_NB_PLUS1; ++b) {
      NextSquare[a][b] = SQ_NB;
      if (a == SQ_NB || b == SQ_NB) continue;
      const uint8_t d = Effect8::direc_table[a][b];
      if (!d) continue;
      const int dir = lsb32(d);
      const int df[8] = {-1, -1, -1, 0, 0, +1, +1, +1};
      const int dr[8] = {-1, 0, +1, -1, +1, -1, 0, +1};
      const int f = file_of(b) + df[dir], r = rank_of(b) + dr[dir];
      if (f >= 0 && f < 9 && r >= 0 && r < 9) NextSquare[a][b] = make_square(File(f), Rank(r));
    }

  RANK3_5BB = RANK3_BB | RANK4_BB | RANK5_BB;
  RANK5_7BB = RANK5_BB | RANK6_BB | RANK7_BB;
}

}  // namespace Mate1Ply

using namespace Mate1Ply;

namespace {

inline uint8_t direc(Square a, Square b) { return Effect8::direc_table[a][b]; }

// Some piece of c other than its king and the pieces of `ignored` (being
// captured) attacks sq through occ and may legally go there.
bool can_piece_capture(const Position& pos, Color c, Square sq, const Bitboard& pinned, const Bitboard& occ,
                       const Bitboard& ignored = ZERO_BB) {
  const Square ksq = pos.king_square(c);
  Bitboard b = pos.attackers_to(c, sq, occ).and_not(SquareBB[ksq] | ignored);
  while (b) {
    if (!leaves_pin_line(b.pop(), sq, ksq, pinned)) return true;
  }
  return false;
}

// Reaches of c's lances, bishops/horses and rooks/dragons through occ.
Bitboard slider_attacks(const Position& pos, Color c, const Bitboard& occ) {
  Bitboard r = ZERO_BB;
  foreach_bb(pos.lances(c), [&](Square sq) { r |= lanceEffect(c, sq, occ); });
  foreach_bb(pos.bishop_horse(c), [&](Square sq) { r |= bishopEffect(sq, occ); });
  foreach_bb(pos.rook_dragon(c), [&](Square sq) { r |= rookEffect(sq, occ); });
  return r;
}

// Squares attacked by the attacker of c's king, without the piece on avoid; the
// short-range pieces only where they can reach the king's neighbourhood.
Bitboard attacks_near_king_without(const Position& pos, Color c, Square avoid, const Bitboard& occ) {
  const Color us = ~c;
  const Square ksq = pos.king_square(c);
  const Bitboard keep = ~SquareBB[avoid];
  Bitboard r = ZERO_BB;
  foreach_bb(pos.lances(us) & keep, [&](Square sq) { r |= lanceEffect(us, sq, occ); });
  foreach_bb(pos.bishop_horse(us) & keep, [&](Square sq) { r |= bishopEffect(sq, occ); });
  foreach_bb(pos.rook_dragon(us) & keep, [&](Square sq) { r |= rookEffect(sq, occ); });
  foreach_bb(pos.pawns(us) & keep, [&](Square sq) { r |= pawnEffect(us, sq); });
  foreach_bb(pos.knights(us) & keep & CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_KNIGHT][us],
             [&](Square sq) { r |= knightEffect(us, sq); });
  foreach_bb(pos.silvers(us) & keep & CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_SILVER][us],
             [&](Square sq) { r |= silverEffect(us, sq); });
  foreach_bb(pos.golds(us) & keep & CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_GOLD][us],
             [&](Square sq) { r |= goldEffect(us, sq); });
  foreach_bb(pos.hdk(us) & keep & CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_KING][us],
             [&](Square sq) { r |= kingEffect(sq); });
  return r;
}

// Short-range attacks of us near the king of them.
Bitboard short_attacks_around(const Position& pos, Color us, Square ksq) {
  Bitboard r = ZERO_BB;
  foreach_bb(pos.pawns(us), [&](Square sq) { r |= pawnEffect(us, sq); });
  foreach_bb(pos.knights(us) & CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_KNIGHT][us],
             [&](Square sq) { r |= knightEffect(us, sq); });
  foreach_bb(pos.silvers(us) & CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_SILVER][us],
             [&](Square sq) { r |= silverEffect(us, sq); });
  foreach_bb(pos.golds(us) & CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_GOLD][us],
             [&](Square sq) { r |= goldEffect(us, sq); });
  foreach_bb(pos.hdk(us) & CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_KING][us], [&](Square sq) { r |= kingEffect(sq); });
  return r;
}

template <Color Us>
struct Mate1PlySolver {
  static constexpr Color Them = ~Us;

  const Position& pos;
  Phase* phase;
  const Square ksq;       // king to mate
  const Square our_king;  // SQ_NB when absent
  const Hand our_hand, their_hand;
  const Bitboard occ, ours, theirs, not_ours;
  const Bitboard neighbours;      // squares next to the king to mate
  const Bitboard gold_checks;     // squares from which a gold of ours checks it
  const Bitboard promotion_zone;  // our promotion zone
  const Bitboard discoverers;     // our pieces blocking a line to that king (discovered-check candidates)
  const Bitboard our_pinned;      // our pieces pinned to our king
  const Bitboard their_pinned;    // their pieces pinned to their king (before the move)

  // What we attack next to the king to mate, filled on first use: the
  // squares, and the attackers of the squares asked for. With that king in
  // place; in a legal position it blocks none of our lines, so the same holds
  // with the king lifted, as the flight tests need.
  mutable bool guarded_known = false;
  mutable Bitboard guarded_bb;
  mutable Bitboard probed = ZERO_BB;
  mutable Bitboard attackers_near[SQ_NB];

  explicit Mate1PlySolver(const Position& p, Phase* ph)
      : pos(p),
        phase(ph),
        ksq(p.king_square(Them)),
        our_king(p.king_square(Us)),
        our_hand(p.hand_of(Us)),
        their_hand(p.hand_of(Them)),
        occ(p.pieces()),
        ours(p.pieces(Us)),
        theirs(p.pieces(Them)),
        not_ours(~ours),
        neighbours(kingEffect(ksq)),
        gold_checks(goldEffect(Them, ksq)),
        promotion_zone(EnemyField[Us]),
        discoverers(p.blockers_for_king(Them) & ours),
        our_pinned(p.pinned_pieces(Us)),
        their_pinned(p.blockers_for_king(Them) & theirs) {}

  bool can_promote_move(Square from, Square to) const { return promotion_zone.test(from) || promotion_zone.test(to); }
  // The moving piece stays legal for its own king.
  bool legal_for_mover(Square from, Square to) const { return !leaves_pin_line(from, to, our_king, our_pinned); }
  // Some piece of ours but the one on from attacks the neighbour `to` once
  // from is lifted (occ_lifted): besides today's attackers only one uncovered
  // through from.
  bool protected_by_us(Square to, const Bitboard& occ_lifted, Square from) const {
    assert(neighbours.test(to));
    if (attackers_of_neighbour(to).and_not(SquareBB[from])) return true;
    return uncovers(to, from) && pos.attackers_to(Us, to, occ_lifted).and_not(SquareBB[from]);
  }
  // The move of a discovered candidate leaves its line to the king: the uncovered
  // ranging piece checks as well, so taking the moved piece does not help.
  bool discovers(Square from, Square to) const { return leaves_pin_line(from, to, ksq, discoverers); }
  // A defending pawn could be dropped on sq (not onto its last rank, not a second pawn).
  bool pawn_drop_possible_on(Square sq) const {
    return hand_exists(their_hand, PAWN) && !(pos.pawns(Them) & FILE_BB[file_of(sq)]) &&
           rank_of(sq) != (Them == BLACK ? RANK_1 : RANK_9);
  }

  // Lifting our piece on from may give one of our ranging pieces a new line
  // to s (a superset: the lines are not checked for the piece's directions).
  bool uncovers(Square s, Square from) const {
    const Bitboard sliders = pos.lances(Us) | pos.bishop_horse(Us) | pos.rook_dragon(Us);
    return direc(s, from) && (LineBB[s][from] & sliders).and_not(SquareBB[from]);
  }

  // The neighbours of the king to mate that we attack, all at once.
  const Bitboard& guarded() const {
    if (!guarded_known) {
      guarded_known = true;
      const Bitboard p = pos.pawns(Us);
      Bitboard r = Us == BLACK ? Bitboard(p.p[0] >> 1, p.p[1] >> 1).and_not(RANK9_BB)
                               : (Bitboard(p.p[0] << 1, p.p[1] << 1) & ALL_BB).and_not(RANK1_BB);
      auto near = [&](const Bitboard& pieces, int kind) { return pieces & CHECK_AROUND_BB[ksq][kind][Us]; };
      foreach_bb(near(pos.knights(Us), PIECE_TYPE_CHECK_KNIGHT), [&](Square sq) { r |= knightEffect(Us, sq); });
      foreach_bb(near(pos.silvers(Us), PIECE_TYPE_CHECK_SILVER), [&](Square sq) { r |= silverEffect(Us, sq); });
      foreach_bb(near(pos.golds(Us), PIECE_TYPE_CHECK_GOLD), [&](Square sq) { r |= goldEffect(Us, sq); });
      foreach_bb(near(pos.hdk(Us), PIECE_TYPE_CHECK_KING), [&](Square sq) { r |= kingEffect(sq); });
      foreach_bb(near(pos.lances(Us), PIECE_TYPE_CHECK_LANCE), [&](Square sq) { r |= lanceEffect(Us, sq, occ); });
      foreach_bb(near(pos.bishop_horse(Us), PIECE_TYPE_CHECK_BISHOP), [&](Square sq) { r |= bishopEffect(sq, occ); });
      foreach_bb(near(pos.rook_dragon(Us), PIECE_TYPE_CHECK_ROOK), [&](Square sq) { r |= rookEffect(sq, occ); });
      guarded_bb = r & neighbours;
    }
    return guarded_bb;
  }

  // Our attackers of the neighbour s.
  Bitboard attackers_of_neighbour(Square s) const {
    assert(neighbours.test(s));
    if (!guarded().test(s)) return ZERO_BB;
    if (!probed.test(s)) {
      probed |= s;
      attackers_near[s] = pos.attackers_to(Us, s, occ);
    }
    return attackers_near[s];
  }

  // The king to mate has a flight once the moved piece stands on `to` (the
  // piece on `from` no longer counts; a drop has from SQ_NB): a neighbour
  // outside `covered`, not held by Them, and not attacked by us with the king
  // gone from its square. The square `to` itself only when may_take: the king
  // may take the moved piece. occ_lifted is occ without from. Most neighbours
  // are decided by today's attackers: the move changes those only by opening
  // a line through from or closing one at to.
  bool king_escapes(Square from, Square to, const Bitboard& covered, const Bitboard& occ_lifted,
                    bool may_take = false) const {
    const Bitboard held = may_take ? theirs.and_not(SquareBB[to]) : theirs | SquareBB[to];
    const Bitboard candidates = neighbours.and_not(covered | held);
    if (!candidates) return false;
    if (from == SQ_NB && candidates.and_not(guarded())) return true;
    const Bitboard occ_after = (occ_lifted | SquareBB[to]).and_not(SquareBB[ksq]);
    for (Bitboard b = candidates; b;) {
      const Square s = b.pop();
      const bool opens = from != SQ_NB && uncovers(s, from);
      const Bitboard a = attackers_of_neighbour(s).and_not(SquareBB[from]);
      if (!a && !opens) return true;
      if (a && !direc(s, to)) continue;
      if (!pos.attackers_to(Us, s, occ_after).and_not(SquareBB[from])) return true;
    }
    return false;
  }

  // Their pieces pinned once our piece on from has left (computed only for
  // the few moves that get as far as the capture test).
  Bitboard pinned_after(Square from) const { return pos.pinned_pieces(Them, from); }

  // Common tail of a move next to the king: protected, legal, no flight, and
  // (unless a discovered check makes it a double check) no capture; the
  // defenders pinned as before the move, or with from lifted (pins_lifted).
  bool mates_near(Square from, Square to, const Bitboard& covered, bool allow_shortcut, bool pins_lifted) const {
    const Bitboard occ_lifted = occ.and_not(SquareBB[from]);
    if (king_escapes(from, to, covered, occ_lifted)) return false;
    if (!protected_by_us(to, occ_lifted, from)) return false;
    if (!legal_for_mover(from, to)) return false;
    if (allow_shortcut && discovers(from, to)) return true;
    return !can_piece_capture(pos, Them, to, pins_lifted ? pinned_after(from) : their_pinned, occ_lifted);
  }

  Move run() const {
    if (ksq == SQ_NB) return MOVE_NONE;
    // The king to mate is not in check: guarded() relies on it.
    assert(!pos.attackers_to(Us, ksq, occ));
    Move m;
    Phase ph = PHASE_NONE;
    if ((m = mate_by_drop())) ph = PHASE_DROP;
    else if ((m = mate_by_slider_next_to_king())) ph = PHASE_RANGED_NEAR;
    else if ((m = mate_by_lance())) ph = PHASE_LANCE;
    else if ((m = mate_by_distant_slider())) ph = PHASE_DISTANT;
    else if ((m = mate_by_short_piece())) ph = PHASE_SHORT;
    else if ((m = mate_by_double_check())) ph = PHASE_DOUBLE;
    else if ((m = mate_by_discovered_check())) ph = PHASE_DISCOVERED;
    if (phase) *phase = ph;
    return m;
  }

  // ------------------------------------------------------------ drops
  Move mate_by_drop() const {
    if (!hand_except_pawn_exists(our_hand)) return MOVE_NONE;
    const Bitboard empty = ~occ;
    auto try_drops = [&](Piece pr, Bitboard targets, auto covered_of, bool need_protect) -> Move {
      while (targets) {
        const Square to = targets.pop();
        if (need_protect && !guarded().test(to)) continue;
        if (king_escapes(SQ_NB, to, covered_of(to), occ)) continue;
        if (can_piece_capture(pos, Them, to, their_pinned, occ)) continue;
        return make_move_drop(pr, to);
      }
      return MOVE_NONE;
    };
    Move m;
    // clang-format off
    if (hand_exists(our_hand, ROOK) &&
        (m = try_drops(ROOK, crossEffect(ksq) & empty, [](Square to) { return rookStepEffect(to); }, true)))
      return m;
    if (hand_exists(our_hand, LANCE) &&
        (m = try_drops(LANCE, pawnEffect(Them, ksq) & empty, [](Square to) { return lanceStepEffect(Us, to); }, true)))
      return m;
    if (hand_exists(our_hand, BISHOP) &&
        (m = try_drops(BISHOP, diagEffect(ksq) & empty, [](Square to) { return bishopStepEffect(to); }, true)))
      return m;
    if (hand_exists(our_hand, GOLD)) {
      Bitboard t = gold_checks & empty;
      // With a rook in hand the square behind the king was already tried with more coverage.
      if (hand_exists(our_hand, ROOK)) t = t.and_not(pawnEffect(Us, ksq));
      if ((m = try_drops(GOLD, t, [](Square to) { return goldEffect(Us, to); }, true))) return m;
    }
    if (hand_exists(our_hand, SILVER) && (!hand_exists(our_hand, GOLD) || !hand_exists(our_hand, BISHOP))) {
      Bitboard t = silverEffect(Them, ksq) & empty;
      if (hand_exists(our_hand, GOLD)) t = t.and_not(gold_checks);
      if ((m = try_drops(SILVER, t, [](Square to) { return silverEffect(Us, to); }, true))) return m;
    }
    if (hand_exists(our_hand, KNIGHT) &&
        (m = try_drops(KNIGHT, knightEffect(Them, ksq) & empty, [](Square) { return ZERO_BB; }, false)))
      return m;
    // clang-format on
    return MOVE_NONE;
  }

  // ------------------------------------------------------------ ranging pieces next to the king
  // Coverage of a dragon on `to` next to the king. Diagonally the rook reach is taken
  // through the occupancy: its lines pass other neighbours and may be blocked.
  Bitboard dragon_cover(Square to, const Bitboard& occ_lifted) const {
    return kingEffect(to) | (diagEffect(ksq).test(to) ? rookEffect(to, occ_lifted) : rookStepEffect(to));
  }

  Move mate_by_slider_next_to_king() const {
    // Only pieces that reach a neighbour on the empty board have a target.
    const Bitboard rook_reach = CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_ROOK][Us];
    const Bitboard bishop_reach = CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_BISHOP][Us];
    const Bitboard step_reach = CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_KING][Us];
    // dragons
    for (Bitboard b = pos.dragons(Us) & (rook_reach | step_reach); b;) {
      const Square from = b.pop();
      const Bitboard occ_lifted = occ.and_not(SquareBB[from]);
      for (Bitboard t = dragonEffect(from, occ) & neighbours & not_ours; t;) {
        const Square to = t.pop();
        if (mates_near(from, to, dragon_cover(to, occ_lifted), false, true)) return make_move(from, to);
      }
    }
    // unpromoted rooks
    for (Bitboard b = pos.rooks(Us) & rook_reach; b;) {
      const Square from = b.pop();
      const Bitboard occ_lifted = occ.and_not(SquareBB[from]);
      for (Bitboard t = rookEffect(from, occ) & neighbours & not_ours; t;) {
        const Square to = t.pop();
        const bool pro = can_promote_move(from, to);
        if (!pro && !crossEffect(ksq).test(to)) continue;
        const Bitboard covered = pro ? dragon_cover(to, occ_lifted) : rookStepEffect(to);
        if (mates_near(from, to, covered, true, true)) return pro ? make_move_promote(from, to) : make_move(from, to);
      }
    }
    // horses
    for (Bitboard b = pos.horses(Us) & (bishop_reach | step_reach); b;) {
      const Square from = b.pop();
      for (Bitboard t = horseEffect(from, occ) & neighbours & not_ours; t;) {
        const Square to = t.pop();
        if (mates_near(from, to, bishopStepEffect(to) | kingEffect(to), true, true)) return make_move(from, to);
      }
    }
    // unpromoted bishops
    for (Bitboard b = pos.bishops(Us) & bishop_reach; b;) {
      const Square from = b.pop();
      for (Bitboard t = bishopEffect(from, occ) & neighbours & not_ours; t;) {
        const Square to = t.pop();
        const bool pro = can_promote_move(from, to);
        if (!pro && !diagEffect(ksq).test(to)) continue;
        const Bitboard covered = pro ? bishopStepEffect(to) | kingEffect(to) : bishopStepEffect(to);
        if (mates_near(from, to, covered, true, true)) return pro ? make_move_promote(from, to) : make_move(from, to);
      }
    }
    return MOVE_NONE;
  }

  // ------------------------------------------------------------ lances
  Move mate_by_lance() const {
    const Bitboard rank3 = Us == BLACK ? RANK3_BB : RANK7_BB;
    for (Bitboard b = pos.lances(Us) & CHECK_CAND_BB[MATE_CAND_LANCE][ksq][Us]; b;) {
      const Square from = b.pop();
      for (Bitboard t = lanceEffect(Us, from, occ) & gold_checks & not_ours; t;) {
        const Square to = t.pop();
        const bool pro = promotion_zone.test(to);
        const Bitboard covered = pro ? goldEffect(Us, to) : lanceStepEffect(Us, to);
        if (covered.test(ksq) && mates_near(from, to, covered, true, false))
          return pro ? make_move_promote(from, to) : make_move(from, to);
        if (rank3.test(to)) {
          const Bitboard plain = lanceStepEffect(Us, to);
          if (plain.test(ksq) && mates_near(from, to, plain, false, false)) return make_move(from, to);
        }
      }
    }
    return MOVE_NONE;
  }

  // ------------------------------------------------------------ ranging checks from a distance
  // Only pawn drops can block, so a line is closed once no piece can step onto it and
  // no pawn can be dropped there.
  Move mate_by_distant_slider() const {
    if (hand_except_pawn_exists(their_hand)) return MOVE_NONE;
    const Bitboard short_attacks = short_attacks_around(pos, Us, ksq);
    Bitboard distant_attacks = ZERO_BB;
    foreach_bb(pos.lances(Us) & CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_LANCE][Us],
               [&](Square sq) { distant_attacks |= lanceEffect(Us, sq, occ); });
    foreach_bb(pos.bishop_horse(Us) & CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_BISHOP][Us],
               [&](Square sq) { distant_attacks |= bishopEffect(sq, occ); });
    foreach_bb(pos.rook_dragon(Us) & CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_ROOK][Us],
               [&](Square sq) { distant_attacks |= rookEffect(sq, occ); });
    const Bitboard free_neighbours = neighbours.and_not(theirs);
    const Bitboard flights = free_neighbours.and_not(short_attacks | distant_attacks);
    const int free_count = flights.pop_count();
    if (free_count >= 4) return MOVE_NONE;

    const Bitboard lance_line = pawnEffect(Them, ksq);  // neighbour from which our lance line comes
    // A drop or move onto far, two squares from the king, checks through the
    // empty neighbour near.
    for (Bitboard bb = neighbours & ~occ; bb;) {
      const Square near = bb.pop();
      const Square far = Square(NextSquare[ksq][near]);
      if (far == SQ_NB || ours.test(far)) continue;
      if (pawn_drop_possible_on(near)) continue;
      if (pos.pawns(Them).test(far) && file_of(far) == file_of(near) && their_hand != HAND_ZERO) continue;

      const bool diag = diagEffect(ksq).test(near);
      const bool on_lance_line = lance_line.test(near);
      const Piece kind = diag ? BISHOP : (on_lance_line && hand_exists(our_hand, LANCE)) ? LANCE : ROOK;

      if (hand_exists(our_hand, kind) && !occ.test(far) && !can_piece_capture(pos, Them, near, their_pinned, occ) &&
          !can_piece_capture(pos, Them, far, their_pinned, occ)) {
        auto lines = [&](Square sq) { return kind == BISHOP ? bishopStepEffect(sq) : rookStepEffect(sq); };
        if (!free_neighbours.and_not(short_attacks | slider_attacks(pos, Us, occ | SquareBB[far]) | lines(far)))
          return make_move_drop(kind, far);
        if (free_count <= 2) {
          const Square farther = Square(NextSquare[near][far]);
          if (farther != SQ_NB && !occ.test(farther) && !pawn_drop_possible_on(far) &&
              !can_piece_capture(pos, Them, farther, their_pinned, occ) &&
              !free_neighbours.and_not(short_attacks | slider_attacks(pos, Us, occ | SquareBB[farther]) |
                                       lines(farther)))
            return make_move_drop(kind, farther);
        }
      }

      // board moves onto far
      Bitboard movers;
      if (diag) movers = (pos.bishop_horse(Us) & bishopEffect(far, occ)) | (pos.horses(Us) & kingEffect(far));
      else {
        movers = (pos.rook_dragon(Us) & rookEffect(far, occ)) | (pos.dragons(Us) & kingEffect(far));
        if (on_lance_line) movers |= pos.lances(Us) & lanceEffect(Them, far, occ);
      }
      while (movers) {
        const Square from = movers.pop();
        if (leaves_pin_line(from, far, our_king, our_pinned)) continue;
        const Bitboard occ_lifted = occ.and_not(SquareBB[from]);
        if (can_piece_capture(pos, Them, far, their_pinned, occ_lifted)) continue;
        if (can_piece_capture(pos, Them, near, their_pinned, occ_lifted, SquareBB[far])) continue;
        const Piece pt = type_of(pos.piece_on(from));
        const bool pro = can_promote_move(from, far) && (pt == BISHOP || pt == ROOK);
        Bitboard covered;
        if (pt == BISHOP || pt == HORSE) covered = bishopStepEffect(far);
        else if (pt == LANCE || (pt == ROOK && !pro)) covered = rookStepEffect(far);
        else covered = rookStepEffect(far) | kingEffect(far);
        if (!free_neighbours.and_not(covered | attacks_near_king_without(pos, Them, from, occ_lifted | SquareBB[far])))
          return pro ? make_move_promote(from, far) : make_move(from, far);
      }
    }
    return MOVE_NONE;
  }

  // ------------------------------------------------------------ short-range pieces
  Move mate_by_short_piece() const {
    const Bitboard shorts = pos.pawns(Us) | pos.knights(Us) | pos.silvers(Us) | pos.golds(Us);
    if (!(shorts & CHECK_CAND_BB[MATE_CAND_SHORT][ksq][Us])) return MOVE_NONE;

    // gold-movers
    for (Bitboard b = pos.golds(Us) & CheckCandidateBB[ksq][CHECK_CAND_GOLD][Us]; b;) {
      const Square from = b.pop();
      for (Bitboard t = goldEffect(Us, from) & gold_checks & not_ours; t;) {
        const Square to = t.pop();
        if (mates_near(from, to, goldEffect(Us, to), true, true)) return make_move(from, to);
      }
    }
    // silvers
    const Bitboard silver_checks = silverEffect(Them, ksq);
    for (Bitboard b = pos.silvers(Us) & CheckCandidateBB[ksq][CHECK_CAND_SILVER][Us]; b;) {
      const Square from = b.pop();
      for (Bitboard t = silverEffect(Us, from) & neighbours & not_ours; t;) {
        const Square to = t.pop();
        if (silver_checks.test(to) && mates_near(from, to, silverEffect(Us, to), true, true))
          return make_move(from, to);
        if (can_promote_move(from, to) && gold_checks.test(to) && mates_near(from, to, goldEffect(Us, to), true, true))
          return make_move_promote(from, to);
      }
    }
    // knights: a plain knight check cannot be answered by the king taking it
    const Bitboard knight_checks = knightEffect(Them, ksq);
    for (Bitboard b = pos.knights(Us) & CheckCandidateBB[ksq][CHECK_CAND_KNIGHT][Us]; b;) {
      const Square from = b.pop();
      const Bitboard occ_lifted = occ.and_not(SquareBB[from]);
      for (Bitboard t = knightEffect(Us, from) & not_ours; t;) {
        const Square to = t.pop();
        if (knight_checks.test(to)) {
          if (!legal_for_mover(from, to)) continue;
          if (king_escapes(from, to, knightEffect(Us, to), occ_lifted)) continue;
          if (!discoverers.test(from) && can_piece_capture(pos, Them, to, pinned_after(from), occ_lifted)) continue;
          return make_move(from, to);
        }
        if (can_promote_move(from, to) && gold_checks.test(to)) {
          if (!protected_by_us(to, occ_lifted, from) || !legal_for_mover(from, to)) continue;
          if (king_escapes(from, to, goldEffect(Us, to), occ_lifted)) continue;
          if (!discoverers.test(from) && can_piece_capture(pos, Them, to, pinned_after(from), occ_lifted)) continue;
          return make_move_promote(from, to);
        }
      }
    }
    // pawns without promotion onto the check square outside the promotion_zone
    {
      const Bitboard check = pawnEffect(Them, ksq);
      if (check && !promotion_zone.test(check.lsb()) && !ours.test(check.lsb())) {
        const Square to = check.lsb();
        for (Bitboard b = pos.pawns(Us) & CHECK_CAND_BB[MATE_CAND_PAWN][ksq][Us] & pawnEffect(Them, to); b;) {
          const Square from = b.pop();
          if (mates_near(from, to, ZERO_BB, false, false)) return make_move(from, to);
        }
      }
    }
    // promoting pawns
    for (Bitboard b = pos.pawns(Us) & CHECK_CAND_BB[MATE_CAND_PAWN_PROMOTING][ksq][Us]; b;) {
      const Square from = b.pop();
      const Bitboard step = pawnEffect(Us, from);
      if (!step || ours.test(step.lsb())) continue;
      const Square to = step.lsb();
      if (!promotion_zone.test(to)) continue;
      const Bitboard covered = goldEffect(Us, to);
      if (covered.test(ksq) && mates_near(from, to, covered, false, false)) return make_move_promote(from, to);
    }
    return MOVE_NONE;
  }

  // ------------------------------------------------------------ double checks
  // Two pieces check, so only king moves help; the king may take an unprotected checker.
  bool double_mates(Square from, Square to, const Bitboard& covered) const {
    if (direc(from, ksq) == direc(to, ksq)) return false;  // stays on the line: nothing uncovered
    if (!legal_for_mover(from, to)) return false;
    return !king_escapes(from, to, covered, occ.and_not(SquareBB[from]), true);
  }

  Move mate_by_double_check() const {
    for (Bitboard candidates = discoverers; candidates;) {
      const Square from = candidates.pop();
      const Piece pt = type_of(pos.piece_on(from));
      const Bitboard occ_lifted = occ.and_not(SquareBB[from]);
      // Exact reach for promoted ranging pieces: empty-board lines from a square next
      // to the king pass other neighbours that may be shielded.
      const Bitboard occ_lifted_no_king = occ_lifted.and_not(SquareBB[ksq]);
      switch (pt) {
        case PAWN: {
          if (file_of(from) == file_of(ksq)) break;
          const Bitboard step = pawnEffect(Us, from) & not_ours & promotion_zone & gold_checks;
          if (step && double_mates(from, step.lsb(), goldEffect(Us, step.lsb())))
            return make_move_promote(from, step.lsb());
          break;
        }
        case KNIGHT: {
          if (!CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_KNIGHT][Us].test(from)) break;
          for (Bitboard t = knightEffect(Us, from) & knightEffect(Them, ksq) & not_ours; t;) {
            const Square to = t.pop();
            if (double_mates(from, to, knightEffect(Us, to))) return make_move(from, to);
          }
          for (Bitboard t = knightEffect(Us, from) & gold_checks & not_ours; t;) {
            const Square to = t.pop();
            if (can_promote_move(from, to) && double_mates(from, to, goldEffect(Us, to)))
              return make_move_promote(from, to);
          }
          break;
        }
        case SILVER: {
          if (!CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_SILVER][Us].test(from)) break;
          for (Bitboard t = silverEffect(Us, from) & silverEffect(Them, ksq) & not_ours; t;) {
            const Square to = t.pop();
            if (double_mates(from, to, silverEffect(Us, to))) return make_move(from, to);
          }
          for (Bitboard t = silverEffect(Us, from) & gold_checks & not_ours; t;) {
            const Square to = t.pop();
            if (can_promote_move(from, to) && double_mates(from, to, goldEffect(Us, to)))
              return make_move_promote(from, to);
          }
          break;
        }
        case GOLD:
        case PRO_PAWN:
        case PRO_LANCE:
        case PRO_KNIGHT:
        case PRO_SILVER: {
          if (!CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_GOLD][Us].test(from)) break;
          for (Bitboard t = goldEffect(Us, from) & gold_checks & not_ours; t;) {
            const Square to = t.pop();
            if (double_mates(from, to, goldEffect(Us, to))) return make_move(from, to);
          }
          break;
        }
        case BISHOP: {
          for (Bitboard t = bishopEffect(from, occ) & (bishopEffect(ksq, occ) | neighbours) & not_ours; t;) {
            const Square to = t.pop();
            const bool pro = can_promote_move(from, to);
            if (!pro && !bishopEffect(ksq, occ).test(to)) continue;
            if (pro) {
              if (double_mates(from, to, horseEffect(to, occ_lifted_no_king))) return make_move_promote(from, to);
            } else if (double_mates(from, to, bishopStepEffect(to))) return make_move(from, to);
          }
          break;
        }
        case ROOK: {
          for (Bitboard t = rookEffect(from, occ) & (rookEffect(ksq, occ) | neighbours) & not_ours; t;) {
            const Square to = t.pop();
            const bool pro = can_promote_move(from, to);
            if (!pro && !rookEffect(ksq, occ).test(to)) continue;
            if (pro) {
              if (double_mates(from, to, dragonEffect(to, occ_lifted_no_king))) return make_move_promote(from, to);
            } else if (double_mates(from, to, rookStepEffect(to))) return make_move(from, to);
          }
          break;
        }
        case HORSE: {
          for (Bitboard t = horseEffect(from, occ) & horseEffect(ksq, occ) & not_ours; t;) {
            const Square to = t.pop();
            if (double_mates(from, to, horseEffect(to, occ_lifted_no_king))) return make_move(from, to);
          }
          break;
        }
        case DRAGON: {
          for (Bitboard t = dragonEffect(from, occ) & dragonEffect(ksq, occ) & not_ours; t;) {
            const Square to = t.pop();
            if (double_mates(from, to, dragonEffect(to, occ_lifted_no_king))) return make_move(from, to);
          }
          break;
        }
        default: break;
      }
    }
    return MOVE_NONE;
  }

  // ------------------------------------------------------------ discovered checks
  Move mate_by_discovered_check() const {
    if (hand_except_pawn_exists(their_hand)) return MOVE_NONE;
    const Bitboard within_two_steps = CheckCandidateBB[ksq][CHECK_CAND_KING][Us];  // within two king steps
    const Bitboard knight_rows = Us == BLACK ? RANK3_5BB : RANK5_7BB;
    for (Bitboard candidates = discoverers & within_two_steps; candidates;) {
      const Square from = candidates.pop();
      const Bitboard atk = pos.attackers_to(Them, from, occ).and_not(SquareBB[ksq]);
      if (atk.more_than_one()) continue;
      const Bitboard allowed = atk ? atk : within_two_steps.and_not(ours);
      const Piece pt = type_of(pos.piece_on(from));
      Bitboard tos;
      switch (pt) {
        case KNIGHT: tos = knight_rows.test(from) ? knightEffect(Us, from).and_not(gold_checks) : ZERO_BB; break;
        case SILVER: tos = silverEffect(Us, from); break;
        case GOLD:
        case PRO_PAWN:
        case PRO_LANCE:
        case PRO_KNIGHT:
        case PRO_SILVER: tos = goldEffect(Us, from).and_not(gold_checks); break;
        case BISHOP: tos = bishopEffect(from, occ); break;
        case ROOK: tos = rookEffect(from, occ); break;
        case HORSE: tos = horseEffect(from, occ).and_not(neighbours); break;
        case DRAGON: tos = dragonEffect(from, occ).and_not(neighbours); break;
        default: tos = ZERO_BB; break;
      }
      tos &= allowed;
      const uint8_t ray_direction = direc(ksq, from);
      for (; tos;) {
        const Square to = tos.pop();
        if (direc(ksq, to) == ray_direction) continue;
        if (!legal_for_mover(from, to)) continue;
        if (pawn_drop_possible_on(from)) continue;
        const Piece captured = pos.piece_on(to);
        const bool captures_pawn = captured == make_piece(Them, PAWN);
        if (captures_pawn && file_of(to) == file_of(from)) continue;
        const Bitboard occ_after = occ.and_not(SquareBB[from]) | SquareBB[to];
        const Bitboard their_pinned_after = pos.pinned_pieces(Them, from, to);
        if (can_piece_capture(pos, Them, from, their_pinned_after, occ_after, SquareBB[to])) continue;
        if (neighbours.test(to) && pos.attackers_to(Us, to, occ) == SquareBB[from]) continue;

        const bool in_zone = can_promote_move(from, to);
        const Bitboard attacked = attacks_near_king_without(pos, Them, from, occ_after.and_not(SquareBB[ksq]));
        // No neighbour is left to the king once the moved piece covers `covered`.
        auto no_flight = [&](const Bitboard& covered) {
          return !neighbours.and_not(theirs.and_not(SquareBB[to]) | covered | attacked);
        };
        auto ray_closed = [&]() { return ray_walk(from, to, their_pinned_after, occ_after, captures_pawn); };

        switch (pt) {
          case KNIGHT:
            if (no_flight(goldEffect(Us, to)) && ray_closed()) return make_move_promote(from, to);
            break;
          case SILVER:
            if (in_zone && !goldEffect(Us, to).test(ksq) && no_flight(goldEffect(Us, to)) && ray_closed())
              return make_move_promote(from, to);
            if (!silverEffect(Us, to).test(ksq) && no_flight(silverEffect(Us, to)) && ray_closed())
              return make_move(from, to);
            break;
          case GOLD:
          case PRO_PAWN:
          case PRO_LANCE:
          case PRO_KNIGHT:
          case PRO_SILVER:
            if (no_flight(goldEffect(Us, to)) && ray_closed()) return make_move(from, to);
            break;
          case BISHOP:
          case ROOK: {
            Bitboard reach = pt == BISHOP ? bishopEffect(to, occ_after) : rookEffect(to, occ_after);
            if (in_zone) reach |= kingEffect(to);
            if (reach.test(ksq)) break;
            if (no_flight(reach) && ray_closed()) return in_zone ? make_move_promote(from, to) : make_move(from, to);
            break;
          }
          case HORSE:
          case DRAGON: {
            const Bitboard reach =
                kingEffect(to) | (pt == HORSE ? bishopEffect(to, occ_after) : rookEffect(to, occ_after));
            if (reach.test(ksq)) break;
            if (no_flight(reach) && ray_closed()) return make_move(from, to);
            break;
          }
          default: break;
        }
      }
    }
    return MOVE_NONE;
  }

  // The uncovered line from the king through from: no defender can step onto it or take
  // the ranging piece at its end, and no pawn can be dropped onto it.
  bool ray_walk(Square from, Square to, const Bitboard& their_pinned_after, const Bitboard& occ_after,
                bool captures_pawn) const {
    Square prev = ksq;
    Square s = Square(ksq + Effect8::DirectToDelta[Effect8::pop_directions(Effect8::directions_of(ksq, from))]);
    for (;;) {
      if (can_piece_capture(pos, Them, s, their_pinned_after, occ_after, SquareBB[to])) return false;
      if (s != from && occ.test(s)) return true;  // the ranging piece of ours
      if (pawn_drop_possible_on(s)) return false;
      if (captures_pawn && hand_exists(their_hand, PAWN) && file_of(s) == file_of(to)) return false;
      const Square next = Square(NextSquare[prev][s]);
      if (next == SQ_NB) return false;  // no uncovered piece: cannot happen for a blocker
      prev = s;
      s = next;
    }
  }
};

}  // namespace

namespace Mate1Ply {

Move mate_in_1ply_with_phase(const Position& pos, Phase* phase) {
  assert(!pos.in_check());
  return pos.side_to_move() == BLACK ? Mate1PlySolver<BLACK>(pos, phase).run()
                                     : Mate1PlySolver<WHITE>(pos, phase).run();
}

}  // namespace Mate1Ply

Move is_mate_in_1ply(const Position& pos) { return Mate1Ply::mate_in_1ply_with_phase(pos, nullptr); }
