// One-ply mate detection without making moves: every pattern is decided with
// table lookups and attack tests on the unchanged position.
#include <cassert>

#include "mate1ply.h"
#include "position.h"

namespace Mate1Ply {

Bitboard CHECK_CAND_BB[CHECK_CAND_KIND_NB][SQ_NB_PLUS1][COLOR_NB];
Bitboard CHECK_AROUND_BB[SQ_NB_PLUS1][8][COLOR_NB];
uint32_t NextSquare[SQ_NB_PLUS1][SQ_NB_PLUS1];
Bitboard RANK3_5BB, RANK5_7BB;

const char* const PhaseName[PHASE_NB] = {"none",  "drop",  "ranged-near", "lance",
                                         "distant", "short", "double",      "discovered"};

namespace {

// Union over t in T of the step-effect slot x of colour c from t.
Bitboard origins(const Bitboard& T, Color c, int x) {
  Bitboard r = ZERO_BB;
  foreach_bb(T, [&](Square t) { r |= StepEffectsBB[t][c][x]; });
  return r;
}

}  // namespace

void init() {
  for (Square k = SQ_ZERO; k < SQ_NB; ++k)
    for (Color c : {BLACK, WHITE}) {
      // Squares from which a piece of colour c attacks t are the effects of the
      // other colour taken from t.
      const Color them = ~c;
      const Bitboard Z = EnemyField[c];
      const Bitboard G = goldEffect(them, k);
      const Bitboard gold_in_z = G & Z;
      const Bitboard not_k = ~SquareBB[k];
      auto E = [&](int x) { return StepEffectsBB[k][them][x]; };

      Bitboard b[CHECK_CAND_KIND_NB];
      for (auto& x : b) x = ZERO_BB;
      b[0] = origins(E(PIECE_TYPE_CHECK_PAWN).and_not(Z), them, PIECE_TYPE_CHECK_PAWN);
      b[1] = origins(gold_in_z, them, PIECE_TYPE_CHECK_PAWN);
      b[2] = E(PIECE_TYPE_CHECK_LANCE) | origins(gold_in_z, them, PIECE_TYPE_CHECK_LANCE);
      b[3] = origins(E(PIECE_TYPE_CHECK_KNIGHT) | gold_in_z, them, PIECE_TYPE_CHECK_KNIGHT);
      b[4] = origins(E(PIECE_TYPE_CHECK_SILVER) | gold_in_z, them, PIECE_TYPE_CHECK_SILVER) |
             (origins(G, them, PIECE_TYPE_CHECK_SILVER) & Z);
      b[5] = origins(G, them, PIECE_TYPE_CHECK_GOLD);
      b[10] = b[0] | b[1] | b[3] | b[4] | b[5];
      for (int x = 0; x < CHECK_CAND_KIND_NB; ++x) CHECK_CAND_BB[x][k][c] = b[x] & not_k;

      const Bitboard around = kingEffect(k);
      CHECK_AROUND_BB[k][0][c] = ZERO_BB;
      for (int x = PIECE_TYPE_CHECK_LANCE; x <= PIECE_TYPE_CHECK_KING; ++x)
        CHECK_AROUND_BB[k][x][c] = origins(around, them, x) & not_k;
    }
  for (int x = 0; x < CHECK_CAND_KIND_NB; ++x)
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

// c's king has a flight: a neighbour other than `to`, outside `covered`, not held by c,
// and not attacked by the other colour once the moved piece stands on `to` and the
// king has left its square (the piece on `from` no longer counts).
bool can_king_escape(const Position& pos, Color c, Square from, Square to, const Bitboard& covered,
                     const Bitboard& occ) {
  const Square ksq = pos.king_square(c);
  const Bitboard occ2 = (occ | SquareBB[to]).and_not(SquareBB[ksq]);
  Bitboard b = kingEffect(ksq).and_not(covered | pos.pieces(c) | SquareBB[to]);
  while (b) {
    const Square s = b.pop();
    if (!pos.attackers_to(~c, s, occ2).and_not(SquareBB[from])) return true;
  }
  return false;
}

// As can_king_escape, but the king may also take the moved piece on `to`.
bool can_king_escape_cangoto(const Position& pos, Color c, Square from, Square to, const Bitboard& covered,
                             const Bitboard& occ) {
  const Square ksq = pos.king_square(c);
  const Bitboard occ2 = (occ | SquareBB[to]).and_not(SquareBB[ksq]);
  Bitboard b = kingEffect(ksq).and_not(covered | pos.pieces(c).and_not(SquareBB[to]));
  while (b) {
    const Square s = b.pop();
    if (!pos.attackers_to(~c, s, occ2).and_not(SquareBB[from])) return true;
  }
  return false;
}

// Reaches of c's lances, bishops/horses and rooks/dragons through occ.
Bitboard AttacksSlider(const Position& pos, Color c, const Bitboard& occ) {
  Bitboard r = ZERO_BB;
  foreach_bb(pos.lances(c), [&](Square sq) { r |= lanceEffect(c, sq, occ); });
  foreach_bb(pos.bishop_horse(c), [&](Square sq) { r |= bishopEffect(sq, occ); });
  foreach_bb(pos.rook_dragon(c), [&](Square sq) { r |= rookEffect(sq, occ); });
  return r;
}

// Squares attacked by the attacker of c's king, without the piece on avoid; the
// short-range pieces only where they can reach the king's neighbourhood.
Bitboard AttacksAroundKingInAvoiding(const Position& pos, Color c, Square avoid, const Bitboard& occ) {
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

// Short-range attacks of us near the king of them (phase D's S).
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

template <Color Us> struct Mate1PlySolver {
  static constexpr Color Them = ~Us;

  const Position& pos;
  Phase* phase;
  const Square ksq;      // king to mate
  const Square ourKing;  // SQ_NB when absent
  const Hand ourHand, themHand;
  const Bitboard occ, ours, theirs, notOurs, around, G, zone;
  const Bitboard D;           // discovered-check candidates
  const Bitboard P;           // own pinned pieces
  const Bitboard themPinned;  // defender pieces pinned to its king (current state)

  explicit Mate1PlySolver(const Position& p, Phase* ph)
      : pos(p), phase(ph), ksq(p.king_square(Them)), ourKing(p.king_square(Us)), ourHand(p.hand_of(Us)),
        themHand(p.hand_of(Them)), occ(p.pieces()), ours(p.pieces(Us)), theirs(p.pieces(Them)), notOurs(~ours),
        around(kingEffect(ksq)), G(goldEffect(Them, ksq)), zone(EnemyField[Us]),
        D(p.blockers_for_king(Them) & ours), P(p.pinned_pieces(Us)), themPinned(p.blockers_for_king(Them) & theirs) {}

  bool can_promote_move(Square from, Square to) const { return zone.test(from) || zone.test(to); }
  // The moving piece stays legal for its own king.
  bool legal_for_mover(Square from, Square to) const { return !leaves_pin_line(from, to, ourKing, P); }
  bool protected_by_us(Square to, const Bitboard& O, Square from) const {
    return bool(pos.attackers_to(Us, to, O).and_not(SquareBB[from]));
  }
  // The move of a discovered candidate leaves its line to the king: the uncovered
  // ranging piece checks as well, so taking the moved piece does not help.
  bool discovers(Square from, Square to) const { return leaves_pin_line(from, to, ksq, D); }
  // A defending pawn could be dropped on sq (not onto its last rank, not a second pawn).
  bool pawn_drop_possible_on(Square sq) const {
    return hand_exists(themHand, PAWN) && !(pos.pawns(Them) & FILE_BB[file_of(sq)]) &&
           rank_of(sq) != (Them == BLACK ? RANK_1 : RANK_9);
  }

  // Common tail of a move next to the king: protected, legal, no flight, and
  // (unless a discovered check makes it a double check) no capture.
  bool mates_near(Square from, Square to, const Bitboard& covered, bool allow_shortcut,
                  const Bitboard& defenderPinned) const {
    const Bitboard O = occ.and_not(SquareBB[from]);
    if (!protected_by_us(to, O, from)) return false;
    if (!legal_for_mover(from, to)) return false;
    if (can_king_escape(pos, Them, from, to, covered, O)) return false;
    if (allow_shortcut && discovers(from, to)) return true;
    return !can_piece_capture(pos, Them, to, defenderPinned, O);
  }

  Move run() const {
    if (ksq == SQ_NB) return MOVE_NONE;
    Move m;
    Phase ph = PHASE_NONE;
    if ((m = phase_a())) ph = PHASE_DROP;
    else if ((m = phase_b())) ph = PHASE_RANGED_NEAR;
    else if ((m = phase_c())) ph = PHASE_LANCE;
    else if ((m = phase_d())) ph = PHASE_DISTANT;
    else if ((m = phase_e())) ph = PHASE_SHORT;
    else if ((m = phase_f())) ph = PHASE_DOUBLE;
    else if ((m = phase_g())) ph = PHASE_DISCOVERED;
    if (phase) *phase = ph;
    return m;
  }

  // ------------------------------------------------------------ A: drops
  Move phase_a() const {
    if (!hand_except_pawn_exists(ourHand)) return MOVE_NONE;
    const Bitboard empty = ~occ;
    auto try_drops = [&](Piece pr, Bitboard targets, auto covered_of, bool need_protect) -> Move {
      while (targets) {
        const Square to = targets.pop();
        if (need_protect && !pos.attackers_to(Us, to, occ)) continue;
        if (can_king_escape(pos, Them, SQ_NB, to, covered_of(to), occ)) continue;
        if (can_piece_capture(pos, Them, to, themPinned, occ)) continue;
        return make_move_drop(pr, to);
      }
      return MOVE_NONE;
    };
    Move m;
    if (hand_exists(ourHand, ROOK) &&
        (m = try_drops(ROOK, crossEffect(ksq) & empty, [](Square to) { return rookStepEffect(to); }, true)))
      return m;
    if (hand_exists(ourHand, LANCE) &&
        (m = try_drops(LANCE, pawnEffect(Them, ksq) & empty, [](Square to) { return lanceStepEffect(Us, to); }, true)))
      return m;
    if (hand_exists(ourHand, BISHOP) &&
        (m = try_drops(BISHOP, diagEffect(ksq) & empty, [](Square to) { return bishopStepEffect(to); }, true)))
      return m;
    if (hand_exists(ourHand, GOLD)) {
      Bitboard t = G & empty;
      // With a rook in hand the square behind the king was already tried with more coverage.
      if (hand_exists(ourHand, ROOK)) t = t.and_not(pawnEffect(Us, ksq));
      if ((m = try_drops(GOLD, t, [](Square to) { return goldEffect(Us, to); }, true))) return m;
    }
    if (hand_exists(ourHand, SILVER) && (!hand_exists(ourHand, GOLD) || !hand_exists(ourHand, BISHOP))) {
      Bitboard t = silverEffect(Them, ksq) & empty;
      if (hand_exists(ourHand, GOLD)) t = t.and_not(G);
      if ((m = try_drops(SILVER, t, [](Square to) { return silverEffect(Us, to); }, true))) return m;
    }
    if (hand_exists(ourHand, KNIGHT) &&
        (m = try_drops(KNIGHT, knightEffect(Them, ksq) & empty, [](Square) { return ZERO_BB; }, false)))
      return m;
    return MOVE_NONE;
  }

  // ------------------------------------------------------------ B: ranging pieces next to the king
  // Coverage of a dragon on `to` next to the king. Diagonally the rook reach is taken
  // through the occupancy: its lines pass other neighbours and may be blocked.
  Bitboard dragon_cover(Square to, const Bitboard& O) const {
    return kingEffect(to) | (diagEffect(ksq).test(to) ? rookEffect(to, O) : rookStepEffect(to));
  }

  Move phase_b() const {
    // dragons
    for (Bitboard b = pos.dragons(Us); b;) {
      const Square from = b.pop();
      const Bitboard O = occ.and_not(SquareBB[from]);
      for (Bitboard t = dragonEffect(from, occ) & around & notOurs; t;) {
        const Square to = t.pop();
        if (mates_near(from, to, dragon_cover(to, O), false, pos.pinned_pieces(Them, from)))
          return make_move(from, to);
      }
    }
    // unpromoted rooks
    for (Bitboard b = pos.rooks(Us); b;) {
      const Square from = b.pop();
      const Bitboard O = occ.and_not(SquareBB[from]);
      for (Bitboard t = rookEffect(from, occ) & around & notOurs; t;) {
        const Square to = t.pop();
        const bool pro = can_promote_move(from, to);
        if (!pro && !crossEffect(ksq).test(to)) continue;
        const Bitboard covered = pro ? dragon_cover(to, O) : rookStepEffect(to);
        if (mates_near(from, to, covered, true, pos.pinned_pieces(Them, from)))
          return pro ? make_move_promote(from, to) : make_move(from, to);
      }
    }
    // horses
    for (Bitboard b = pos.horses(Us); b;) {
      const Square from = b.pop();
      for (Bitboard t = horseEffect(from, occ) & around & notOurs; t;) {
        const Square to = t.pop();
        if (mates_near(from, to, bishopStepEffect(to) | kingEffect(to), true, pos.pinned_pieces(Them, from)))
          return make_move(from, to);
      }
    }
    // unpromoted bishops
    for (Bitboard b = pos.bishops(Us); b;) {
      const Square from = b.pop();
      for (Bitboard t = bishopEffect(from, occ) & around & notOurs; t;) {
        const Square to = t.pop();
        const bool pro = can_promote_move(from, to);
        if (!pro && !diagEffect(ksq).test(to)) continue;
        const Bitboard covered = pro ? bishopStepEffect(to) | kingEffect(to) : bishopStepEffect(to);
        if (mates_near(from, to, covered, true, pos.pinned_pieces(Them, from)))
          return pro ? make_move_promote(from, to) : make_move(from, to);
      }
    }
    return MOVE_NONE;
  }

  // ------------------------------------------------------------ C: lances
  Move phase_c() const {
    const Bitboard rank3 = Us == BLACK ? RANK3_BB : RANK7_BB;
    for (Bitboard b = pos.lances(Us) & CHECK_CAND_BB[2][ksq][Us]; b;) {
      const Square from = b.pop();
      for (Bitboard t = lanceEffect(Us, from, occ) & G & notOurs; t;) {
        const Square to = t.pop();
        const bool pro = zone.test(to);
        const Bitboard covered = pro ? goldEffect(Us, to) : lanceStepEffect(Us, to);
        if (covered.test(ksq) && mates_near(from, to, covered, true, themPinned))
          return pro ? make_move_promote(from, to) : make_move(from, to);
        if (rank3.test(to)) {
          const Bitboard plain = lanceStepEffect(Us, to);
          if (plain.test(ksq) && mates_near(from, to, plain, false, themPinned)) return make_move(from, to);
        }
      }
    }
    return MOVE_NONE;
  }

  // ------------------------------------------------------------ D: ranging checks from a distance
  // Only pawn drops can block, so a line is closed once no piece can step onto it and
  // no pawn can be dropped there.
  Move phase_d() const {
    if (hand_except_pawn_exists(themHand)) return MOVE_NONE;
    const Bitboard S = short_attacks_around(pos, Us, ksq);
    Bitboard R = ZERO_BB;
    foreach_bb(pos.lances(Us) & CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_LANCE][Us],
               [&](Square sq) { R |= lanceEffect(Us, sq, occ); });
    foreach_bb(pos.bishop_horse(Us) & CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_BISHOP][Us],
               [&](Square sq) { R |= bishopEffect(sq, occ); });
    foreach_bb(pos.rook_dragon(Us) & CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_ROOK][Us],
               [&](Square sq) { R |= rookEffect(sq, occ); });
    const Bitboard aroundFree = around.and_not(theirs);
    const Bitboard F = aroundFree.and_not(S | R);
    const int freeCount = F.pop_count();
    if (freeCount >= 4) return MOVE_NONE;

    const Bitboard lanceRay = pawnEffect(Them, ksq);  // neighbour from which our lance line comes
    for (Bitboard bb = around & ~occ; bb;) {
      const Square b = bb.pop();
      const Square c = Square(NextSquare[ksq][b]);
      if (c == SQ_NB || ours.test(c)) continue;
      if (pawn_drop_possible_on(b)) continue;
      if (pos.pawns(Them).test(c) && file_of(c) == file_of(b) && themHand != HAND_ZERO) continue;

      const bool diag = diagEffect(ksq).test(b);
      const bool onLanceRay = lanceRay.test(b);
      const Piece kind = diag ? BISHOP : (onLanceRay && hand_exists(ourHand, LANCE)) ? LANCE : ROOK;

      if (hand_exists(ourHand, kind) && !occ.test(c) && !can_piece_capture(pos, Them, b, themPinned, occ) &&
          !can_piece_capture(pos, Them, c, themPinned, occ)) {
        auto lines = [&](Square sq) { return kind == BISHOP ? bishopStepEffect(sq) : rookStepEffect(sq); };
        if (!aroundFree.and_not(S | AttacksSlider(pos, Us, occ | SquareBB[c]) | lines(c)))
          return make_move_drop(kind, c);
        if (freeCount <= 2) {
          const Square c2 = Square(NextSquare[b][c]);
          if (c2 != SQ_NB && !occ.test(c2) && !pawn_drop_possible_on(c) &&
              !can_piece_capture(pos, Them, c2, themPinned, occ) &&
              !aroundFree.and_not(S | AttacksSlider(pos, Us, occ | SquareBB[c2]) | lines(c2)))
            return make_move_drop(kind, c2);
        }
      }

      // board moves onto c
      Bitboard movers;
      if (diag)
        movers = (pos.bishop_horse(Us) & bishopEffect(c, occ)) | (pos.horses(Us) & kingEffect(c));
      else {
        movers = (pos.rook_dragon(Us) & rookEffect(c, occ)) | (pos.dragons(Us) & kingEffect(c));
        if (onLanceRay) movers |= pos.lances(Us) & lanceEffect(Them, c, occ);
      }
      while (movers) {
        const Square h = movers.pop();
        if (leaves_pin_line(h, c, ourKing, P)) continue;
        const Bitboard O1 = occ.and_not(SquareBB[h]);
        if (can_piece_capture(pos, Them, c, themPinned, O1)) continue;
        if (can_piece_capture(pos, Them, b, themPinned, O1, SquareBB[c])) continue;
        const Piece pt = type_of(pos.piece_on(h));
        const bool pro = can_promote_move(h, c) && (pt == BISHOP || pt == ROOK);
        Bitboard covered;
        if (pt == BISHOP || pt == HORSE)
          covered = bishopStepEffect(c);
        else if (pt == LANCE || (pt == ROOK && !pro))
          covered = rookStepEffect(c);
        else
          covered = rookStepEffect(c) | kingEffect(c);
        if (!aroundFree.and_not(covered | AttacksAroundKingInAvoiding(pos, Them, h, O1 | SquareBB[c])))
          return pro ? make_move_promote(h, c) : make_move(h, c);
      }
    }
    return MOVE_NONE;
  }

  // ------------------------------------------------------------ E: short-range pieces
  Move phase_e() const {
    const Bitboard shorts = pos.pawns(Us) | pos.knights(Us) | pos.silvers(Us) | pos.golds(Us);
    if (!(shorts & CHECK_CAND_BB[10][ksq][Us])) return MOVE_NONE;

    // gold-movers
    for (Bitboard b = pos.golds(Us) & CHECK_CAND_BB[5][ksq][Us]; b;) {
      const Square from = b.pop();
      const Bitboard pinned = pos.pinned_pieces(Them, from);
      for (Bitboard t = goldEffect(Us, from) & G & notOurs; t;) {
        const Square to = t.pop();
        if (mates_near(from, to, goldEffect(Us, to), true, pinned)) return make_move(from, to);
      }
    }
    // silvers
    const Bitboard silverChecks = silverEffect(Them, ksq);
    for (Bitboard b = pos.silvers(Us) & CHECK_CAND_BB[4][ksq][Us]; b;) {
      const Square from = b.pop();
      const Bitboard pinned = pos.pinned_pieces(Them, from);
      for (Bitboard t = silverEffect(Us, from) & around & notOurs; t;) {
        const Square to = t.pop();
        if (silverChecks.test(to) && mates_near(from, to, silverEffect(Us, to), true, pinned))
          return make_move(from, to);
        if (can_promote_move(from, to) && G.test(to) && mates_near(from, to, goldEffect(Us, to), true, pinned))
          return make_move_promote(from, to);
      }
    }
    // knights: a plain knight check cannot be answered by the king taking it
    const Bitboard knightChecks = knightEffect(Them, ksq);
    for (Bitboard b = pos.knights(Us) & CHECK_CAND_BB[3][ksq][Us]; b;) {
      const Square from = b.pop();
      const Bitboard O = occ.and_not(SquareBB[from]);
      const Bitboard pinned = pos.pinned_pieces(Them, from);
      for (Bitboard t = knightEffect(Us, from) & notOurs; t;) {
        const Square to = t.pop();
        if (knightChecks.test(to)) {
          if (!legal_for_mover(from, to)) continue;
          if (can_king_escape(pos, Them, from, to, knightEffect(Us, to), O)) continue;
          if (!D.test(from) && can_piece_capture(pos, Them, to, pinned, O)) continue;
          return make_move(from, to);
        }
        if (can_promote_move(from, to) && G.test(to)) {
          if (!protected_by_us(to, O, from) || !legal_for_mover(from, to)) continue;
          if (can_king_escape(pos, Them, from, to, goldEffect(Us, to), O)) continue;
          if (!D.test(from) && can_piece_capture(pos, Them, to, pinned, O)) continue;
          return make_move_promote(from, to);
        }
      }
    }
    // pawns without promotion onto the check square outside the zone
    {
      const Bitboard check = pawnEffect(Them, ksq);
      if (check && !zone.test(check.lsb()) && !ours.test(check.lsb())) {
        const Square to = check.lsb();
        for (Bitboard b = pos.pawns(Us) & CHECK_CAND_BB[0][ksq][Us] & pawnEffect(Them, to); b;) {
          const Square from = b.pop();
          if (mates_near(from, to, ZERO_BB, false, themPinned)) return make_move(from, to);
        }
      }
    }
    // promoting pawns
    for (Bitboard b = pos.pawns(Us) & CHECK_CAND_BB[1][ksq][Us]; b;) {
      const Square from = b.pop();
      const Bitboard step = pawnEffect(Us, from);
      if (!step || ours.test(step.lsb())) continue;
      const Square to = step.lsb();
      if (!zone.test(to)) continue;
      const Bitboard covered = goldEffect(Us, to);
      if (covered.test(ksq) && mates_near(from, to, covered, false, themPinned)) return make_move_promote(from, to);
    }
    return MOVE_NONE;
  }

  // ------------------------------------------------------------ F: double checks
  // Two pieces check, so only king moves help; the king may take an unprotected checker.
  bool double_mates(Square from, Square to, const Bitboard& covered) const {
    if (direc(from, ksq) == direc(to, ksq)) return false;  // stays on the line: nothing uncovered
    if (!legal_for_mover(from, to)) return false;
    return !can_king_escape_cangoto(pos, Them, from, to, covered, occ.and_not(SquareBB[from]));
  }

  Move phase_f() const {
    for (Bitboard gs = D; gs;) {
      const Square g = gs.pop();
      const Piece pt = type_of(pos.piece_on(g));
      const Bitboard O = occ.and_not(SquareBB[g]);
      // Exact reach for promoted ranging pieces: empty-board lines from a square next
      // to the king pass other neighbours that may be shielded.
      const Bitboard Ok = O.and_not(SquareBB[ksq]);
      switch (pt) {
        case PAWN: {
          if (file_of(g) == file_of(ksq)) break;
          const Bitboard step = pawnEffect(Us, g) & notOurs & zone & G;
          if (step && double_mates(g, step.lsb(), goldEffect(Us, step.lsb())))
            return make_move_promote(g, step.lsb());
          break;
        }
        case KNIGHT: {
          if (!CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_KNIGHT][Us].test(g)) break;
          for (Bitboard t = knightEffect(Us, g) & knightEffect(Them, ksq) & notOurs; t;) {
            const Square to = t.pop();
            if (double_mates(g, to, knightEffect(Us, to))) return make_move(g, to);
          }
          for (Bitboard t = knightEffect(Us, g) & G & notOurs; t;) {
            const Square to = t.pop();
            if (can_promote_move(g, to) && double_mates(g, to, goldEffect(Us, to))) return make_move_promote(g, to);
          }
          break;
        }
        case SILVER: {
          if (!CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_SILVER][Us].test(g)) break;
          for (Bitboard t = silverEffect(Us, g) & silverEffect(Them, ksq) & notOurs; t;) {
            const Square to = t.pop();
            if (double_mates(g, to, silverEffect(Us, to))) return make_move(g, to);
          }
          for (Bitboard t = silverEffect(Us, g) & G & notOurs; t;) {
            const Square to = t.pop();
            if (can_promote_move(g, to) && double_mates(g, to, goldEffect(Us, to))) return make_move_promote(g, to);
          }
          break;
        }
        case GOLD: case PRO_PAWN: case PRO_LANCE: case PRO_KNIGHT: case PRO_SILVER: {
          if (!CHECK_AROUND_BB[ksq][PIECE_TYPE_CHECK_GOLD][Us].test(g)) break;
          for (Bitboard t = goldEffect(Us, g) & G & notOurs; t;) {
            const Square to = t.pop();
            if (double_mates(g, to, goldEffect(Us, to))) return make_move(g, to);
          }
          break;
        }
        case BISHOP: {
          for (Bitboard t = bishopEffect(g, occ) & (bishopEffect(ksq, occ) | around) & notOurs; t;) {
            const Square to = t.pop();
            const bool pro = can_promote_move(g, to);
            if (!pro && !bishopEffect(ksq, occ).test(to)) continue;
            if (pro) {
              if (double_mates(g, to, horseEffect(to, Ok))) return make_move_promote(g, to);
            } else if (double_mates(g, to, bishopStepEffect(to)))
              return make_move(g, to);
          }
          break;
        }
        case ROOK: {
          for (Bitboard t = rookEffect(g, occ) & (rookEffect(ksq, occ) | around) & notOurs; t;) {
            const Square to = t.pop();
            const bool pro = can_promote_move(g, to);
            if (!pro && !rookEffect(ksq, occ).test(to)) continue;
            if (pro) {
              if (double_mates(g, to, dragonEffect(to, Ok))) return make_move_promote(g, to);
            } else if (double_mates(g, to, rookStepEffect(to)))
              return make_move(g, to);
          }
          break;
        }
        case HORSE: {
          for (Bitboard t = horseEffect(g, occ) & horseEffect(ksq, occ) & notOurs; t;) {
            const Square to = t.pop();
            if (double_mates(g, to, horseEffect(to, Ok))) return make_move(g, to);
          }
          break;
        }
        case DRAGON: {
          for (Bitboard t = dragonEffect(g, occ) & dragonEffect(ksq, occ) & notOurs; t;) {
            const Square to = t.pop();
            if (double_mates(g, to, dragonEffect(to, Ok))) return make_move(g, to);
          }
          break;
        }
        default:
          break;
      }
    }
    return MOVE_NONE;
  }

  // ------------------------------------------------------------ G: discovered checks
  Move phase_g() const {
    if (hand_except_pawn_exists(themHand)) return MOVE_NONE;
    const Bitboard near2 = CheckCandidateBB[ksq][PIECE_TYPE_CHECK_KING][Us];  // within two king steps
    const Bitboard rank35 = Us == BLACK ? RANK3_5BB : RANK5_7BB;
    for (Bitboard gs = D & near2; gs;) {
      const Square g = gs.pop();
      const Bitboard atk = pos.attackers_to(Them, g, occ).and_not(SquareBB[ksq]);
      if (atk.more_than_one()) continue;
      const Bitboard allowed = atk ? atk : near2.and_not(ours);
      const Piece pt = type_of(pos.piece_on(g));
      Bitboard tos;
      switch (pt) {
        case KNIGHT: tos = rank35.test(g) ? knightEffect(Us, g).and_not(G) : ZERO_BB; break;
        case SILVER: tos = silverEffect(Us, g); break;
        case GOLD: case PRO_PAWN: case PRO_LANCE: case PRO_KNIGHT: case PRO_SILVER:
          tos = goldEffect(Us, g).and_not(G); break;
        case BISHOP: tos = bishopEffect(g, occ); break;
        case ROOK: tos = rookEffect(g, occ); break;
        case HORSE: tos = horseEffect(g, occ).and_not(around); break;
        case DRAGON: tos = dragonEffect(g, occ).and_not(around); break;
        default: tos = ZERO_BB; break;
      }
      tos &= allowed;
      const uint8_t rayDir = direc(ksq, g);
      for (; tos;) {
        const Square e = tos.pop();
        if (direc(ksq, e) == rayDir) continue;
        if (!legal_for_mover(g, e)) continue;
        if (pawn_drop_possible_on(g)) continue;
        const Piece captured = pos.piece_on(e);
        const bool capturesPawn = captured == make_piece(Them, PAWN);
        if (capturesPawn && file_of(e) == file_of(g)) continue;
        const Bitboard O2 = occ.and_not(SquareBB[g]) | SquareBB[e];
        const Bitboard pinned2 = pos.pinned_pieces(Them, g, e);
        if (can_piece_capture(pos, Them, g, pinned2, O2, SquareBB[e])) continue;
        if (around.test(e) && pos.attackers_to(Us, e, occ) == SquareBB[g]) continue;

        const bool inZone = can_promote_move(g, e);
        const Bitboard attacked = AttacksAroundKingInAvoiding(pos, Them, g, O2.and_not(SquareBB[ksq]));
        // Neighbours the king could still use once the moved piece covers X.
        auto no_flight = [&](const Bitboard& X) {
          return !around.and_not(theirs.and_not(SquareBB[e]) | X | attacked);
        };
        auto ray_closed = [&]() { return ray_walk(g, e, pinned2, O2, capturesPawn); };

        switch (pt) {
          case KNIGHT:
            if (no_flight(goldEffect(Us, e)) && ray_closed()) return make_move_promote(g, e);
            break;
          case SILVER:
            if (inZone && !goldEffect(Us, e).test(ksq) && no_flight(goldEffect(Us, e)) && ray_closed())
              return make_move_promote(g, e);
            if (!silverEffect(Us, e).test(ksq) && no_flight(silverEffect(Us, e)) && ray_closed())
              return make_move(g, e);
            break;
          case GOLD: case PRO_PAWN: case PRO_LANCE: case PRO_KNIGHT: case PRO_SILVER:
            if (no_flight(goldEffect(Us, e)) && ray_closed()) return make_move(g, e);
            break;
          case BISHOP: case ROOK: {
            Bitboard X = pt == BISHOP ? bishopEffect(e, O2) : rookEffect(e, O2);
            if (inZone) X |= kingEffect(e);
            if (X.test(ksq)) break;
            if (no_flight(X) && ray_closed()) return inZone ? make_move_promote(g, e) : make_move(g, e);
            break;
          }
          case HORSE: case DRAGON: {
            const Bitboard X = kingEffect(e) | (pt == HORSE ? bishopEffect(e, O2) : rookEffect(e, O2));
            if (X.test(ksq)) break;
            if (no_flight(X) && ray_closed()) return make_move(g, e);
            break;
          }
          default:
            break;
        }
      }
    }
    return MOVE_NONE;
  }

  // The uncovered line from the king through g: no defender can step onto it or take
  // the ranging piece at its end, and no pawn can be dropped onto it.
  bool ray_walk(Square g, Square e, const Bitboard& pinned2, const Bitboard& O2, bool capturesPawn) const {
    Square prev = ksq;
    Square s = Square(ksq + Effect8::DirectToDelta[Effect8::pop_directions(Effect8::directions_of(ksq, g))]);
    for (;;) {
      if (can_piece_capture(pos, Them, s, pinned2, O2, SquareBB[e])) return false;
      if (s != g && occ.test(s)) return true;  // the ranging piece of ours
      if (pawn_drop_possible_on(s)) return false;
      if (capturesPawn && hand_exists(themHand, PAWN) && file_of(s) == file_of(e)) return false;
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
