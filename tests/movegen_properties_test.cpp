// Contracts of every generation kind over positions from random games, with a
// brute-force legal move set (every origin/destination/flag and every drop,
// filtered by the position's own validity and legality checks) as reference.
#include <set>

#include "movegen_test_util.h"
#include "test_positions.h"

using namespace movegen_test;

namespace {

using MoveSet = std::set<uint32_t>;

// Copies the moves in generation order, which drops_last needs; as_set would lose that order.
template <MOVE_GEN_TYPE T>
std::vector<Move> gen(const Position& pos) {
  std::vector<Move> v;
  for (const ExtMove& m : GenMoveList<T>(pos)) v.push_back(m.move);
  return v;
}
// The recapture kinds take a target square, so they are called directly on a buffer. The returned
// pointer marks the end of the moves written, and the buffer must hold MOVE_LIST_CAPACITY entries.
std::vector<Move> gen_recaptures(const Position& pos, Square sq, bool all) {
  ExtMove buf[MOVE_LIST_CAPACITY];
  ExtMove* last = all ? generate_moves<GEN_RECAPTURES_ALL>(pos, buf, sq) : generate_moves<GEN_RECAPTURES>(pos, buf, sq);
  std::vector<Move> v;
  for (ExtMove* m = buf; m != last; ++m) v.push_back(m->move);
  return v;
}
MoveSet as_set(const std::vector<Move>& v) { return MoveSet(v.begin(), v.end()); }

// Reads the destination on the current board, so it must be called before the move is made.
bool is_capture(const Position& pos, Move m) { return !is_drop(m) && pos.piece_on(move_to(m)) != NO_PIECE; }
Piece mover_kind(const Position& pos, Move m) {
  return is_drop(m) ? move_dropped_piece(m) : type_of(pos.piece_on(move_from(m)));
}
bool pawn_into_zone(const Position& pos, Move m) {
  return !is_drop(m) && mover_kind(pos, m) == PAWN && EnemyField[pos.side_to_move()].test(move_to(m));
}
// A non-promotion that the plain kinds leave out (pawn into the zone, lance to
// the second-to-last rank, bishop/rook where they could promote).
bool skipped_non_promotion(const Position& pos, Move m) {
  // Drops have no origin square, so they must leave here before move_from is used below.
  if (is_drop(m) || is_promote(m)) return false;
  const Color us = pos.side_to_move();
  const Piece k = mover_kind(pos, m);
  // Either end of the move counts: a bishop or rook leaving the zone can promote just as one
  // entering it can.
  const bool zone = EnemyField[us].test(move_to(m)) || EnemyField[us].test(move_from(m));
  // Ranks left to the far edge, from the mover's side: 0 is the last rank, 1 the one before it.
  // For White a destination with rank_of 7 gives 8 - 7 = 1.
  const int far = us == BLACK ? rank_of(move_to(m)) : 8 - rank_of(move_to(m));
  // A plain lance move to the third rank (far == 2) is not skipped: a black lance on 9d keeps 9d9c
  // but loses 9d9b.
  return (k == PAWN && EnemyField[us].test(move_to(m))) || (k == LANCE && far == 1) ||
         ((k == BISHOP || k == ROOK) && zone);
}

// Every legal move, found without the generators.
MoveSet brute_force_legal(const Position& pos) {
  MoveSet r;
  const Color us = pos.side_to_move();
  // Widens the 16-bit move to its full form first, because the generators emit full moves and the
  // sets are compared by value.
  auto consider = [&](Move m16) {
    Move m = pos.move16_to_move(m16);
    if (!pos.pseudo_legal<true>(m) || !pos.legal(m)) return;
    // the validity check leaves knights alone: a knight must keep a move
    if (!is_drop(m) && !is_promote(m) && type_of(pos.piece_on(move_from(m))) == KNIGHT) {
      // A knight moves two ranks forward, so with far 0 or 1 it could never move again. A black
      // knight going from 5d to 4b has far == 1 and has to promote.
      int far = us == BLACK ? rank_of(move_to(m)) : 8 - rank_of(move_to(m));
      if (far < 2) return;
    }
    r.insert(m);
  };
  for (int from = 0; from < 81; ++from) {
    if (pos.piece_on(Square(from)) == NO_PIECE || color_of(pos.piece_on(Square(from))) != us) continue;
    for (int to = 0; to < 81; ++to) {
      if (to == from) continue;
      // Both flags are tried for every pair of squares; consider drops the combinations that the
      // rules do not allow.
      consider(make_move(Square(from), Square(to)));
      consider(make_move_promote(Square(from), Square(to)));
    }
  }
  for (Piece pt = PAWN; pt <= GOLD; ++pt)
    if (hand_exists(pos.hand_of(us), pt))
      for (int to = 0; to < 81; ++to) consider(make_move_drop(pt, Square(to)));
  return r;
}

// Holds only a reference, so the position must outlive the checker and stay unchanged while lists
// generated from it are being tested.
struct Checker {
  const Position& pos;

  void no_duplicates_and_fits(const std::vector<Move>& v, const char* kind) {
    EXPECT_LE(v.size(), size_t(MOVE_LIST_CAPACITY)) << kind;
    EXPECT_EQ(as_set(v).size(), v.size()) << kind << " has duplicates in " << pos.sfen();
  }
  // All has to match the kind under test: true for the ALL kinds, whose lists may hold the plain
  // moves that skipped_non_promotion describes. A failed ASSERT leaves only this function, and the
  // caller goes on.
  template <bool All>
  void all_valid(const std::vector<Move>& v, const char* kind) {
    for (Move m : v) {
      ASSERT_TRUE(pos.pseudo_legal<All>(m)) << kind << " " << m << " in " << pos.sfen();
      ASSERT_EQ(pos.move16_to_move(Move(move16(m))), m) << kind << " full form of " << m;
    }
  }
  void drops_last(const std::vector<Move>& v, const char* kind) {
    bool seen_drop = false;
    for (Move m : v) {
      if (is_drop(m)) seen_drop = true;
      else ASSERT_FALSE(seen_drop) << kind << ": board move " << m << " after a drop in " << pos.sfen();
    }
  }
};

void check_position(const Position& pos) {
  Checker c{pos};
  const MoveSet brute = brute_force_legal(pos);
  const auto legal_all = gen<GEN_LEGAL_ALL>(pos);
  const auto legal = gen<GEN_LEGAL>(pos);
  c.no_duplicates_and_fits(legal_all, "LEGAL_ALL");
  c.no_duplicates_and_fits(legal, "LEGAL");
  // The reference comparison. It is fatal because the checks below build on these legal moves.
  ASSERT_EQ(as_set(legal_all), brute) << pos.sfen();
  EXPECT_EQ(is_mated(pos), legal.empty());
  for (Move m : legal_all)
    if (!as_set(legal).count(m)) {
      EXPECT_TRUE(skipped_non_promotion(pos, m)) << m << " missing from LEGAL";
    }
  // With the loop above this works in both directions: a move of LEGAL_ALL is in LEGAL exactly
  // when it is not a skipped non-promotion.
  for (Move m : legal) EXPECT_FALSE(skipped_non_promotion(pos, m)) << m;

  if (pos.in_check()) {
    for (auto [v, kind] :
         {std::pair{gen<GEN_EVASIONS>(pos), "EVASIONS"}, std::pair{gen<GEN_EVASIONS_ALL>(pos), "EVASIONS_ALL"}}) {
      c.no_duplicates_and_fits(v, kind);
      c.drops_last(v, kind);
    }
    auto ev = gen<GEN_EVASIONS>(pos), ev_all = gen<GEN_EVASIONS_ALL>(pos);
    c.all_valid<false>(ev, "EVASIONS");
    c.all_valid<true>(ev_all, "EVASIONS_ALL");
    MoveSet evs = as_set(ev), evs_all = as_set(ev_all);
    // Tested in one direction only, since evasions are not yet filtered for legality: a king step
    // to a square covered by another piece may be in the list.
    for (Move m : legal) EXPECT_TRUE(evs.count(m)) << "legal " << m << " not an evasion";
    for (Move m : legal_all) EXPECT_TRUE(evs_all.count(m)) << "legal " << m << " not in EVASIONS_ALL";
  } else {
    auto quiets = gen<GEN_QUIETS>(pos), caps = gen<GEN_CAPTURES>(pos);
    auto cpp = gen<GEN_CAPTURES_PAWN_PROMO>(pos), qnp = gen<GEN_QUIETS_NO_PAWN_PROMO>(pos);
    auto non = gen<GEN_NON_EVASIONS>(pos), non_all = gen<GEN_NON_EVASIONS_ALL>(pos);
    const std::pair<const std::vector<Move>*, const char*> plain[] = {{&quiets, "QUIETS"},
                                                                      {&caps, "CAPTURES"},
                                                                      {&cpp, "CAPTURES_PAWN_PROMO"},
                                                                      {&qnp, "QUIETS_NO_PAWN_PROMO"},
                                                                      {&non, "NON_EVASIONS"}};
    for (auto [v, kind] : plain) {
      c.no_duplicates_and_fits(*v, kind);
      c.all_valid<false>(*v, kind);
      c.drops_last(*v, kind);
    }
    c.no_duplicates_and_fits(non_all, "NON_EVASIONS_ALL");
    c.all_valid<true>(non_all, "NON_EVASIONS_ALL");
    c.drops_last(non_all, "NON_EVASIONS_ALL");

    for (Move m : caps) EXPECT_TRUE(is_capture(pos, m)) << m;
    for (Move m : quiets) EXPECT_FALSE(is_capture(pos, m)) << m;
    // Quiet pawn promotions belong to this kind, so a black 9d9c+ onto an empty square passes
    // although it captures nothing.
    for (Move m : cpp)
      EXPECT_TRUE(!is_drop(m) && (is_capture(pos, m) || (pawn_into_zone(pos, m) && is_promote(m)))) << m;
    for (Move m : qnp) EXPECT_TRUE(!is_capture(pos, m) && !pawn_into_zone(pos, m)) << m;

    // Two ways of splitting NON_EVASIONS: quiets with captures, and the same pair with the pawn
    // promotions moved to the capture side.
    MoveSet u1 = as_set(quiets), u2 = as_set(cpp);
    u1.insert(caps.begin(), caps.end());
    u2.insert(qnp.begin(), qnp.end());
    // The lists were found free of duplicates above, so the sizes add up only if no move is in
    // both. With 30 quiets and 2 captures the union has 32 moves, and 31 if one is shared.
    EXPECT_EQ(u1.size(), quiets.size() + caps.size());  // disjoint
    EXPECT_EQ(u2.size(), cpp.size() + qnp.size());
    EXPECT_EQ(u1, as_set(non));
    EXPECT_EQ(u2, as_set(non));
    // NON_EVASIONS may still hold moves of pinned pieces or king steps into attack; dropping those
    // that fail legal() must leave exactly LEGAL.
    MoveSet legal_from_non;
    for (Move m : non)
      if (pos.legal(m)) legal_from_non.insert(m);
    EXPECT_EQ(legal_from_non, as_set(legal));
    for (Move m : non_all)
      if (!as_set(non).count(m)) {
        EXPECT_TRUE(skipped_non_promotion(pos, m)) << m;
      }

    // recaptures onto squares without an own piece (the callers pass the
    // opponent's last destination) equal the board moves of NON_EVASIONS there
    for (int s : {0, 30, 40, 50, 80}) {
      // Squares are numbered file * 9 + rank from zero, so 30 = 3 * 9 + 3 is 4d.
      if (pos.pieces(pos.side_to_move()).test(Square(s))) continue;
      for (bool all : {false, true}) {
        MoveSet expect;
        for (Move m : all ? non_all : non)
          if (!is_drop(m) && move_to(m) == Square(s)) expect.insert(m);
        auto rc = gen_recaptures(pos, Square(s), all);
        c.no_duplicates_and_fits(rc, "RECAPTURES");
        EXPECT_EQ(as_set(rc), expect) << "recaptures to " << s << " in " << pos.sfen();
      }
    }
  }

  // checking kinds
  auto checks = gen<GEN_CHECKS>(pos), checks_all = gen<GEN_CHECKS_ALL>(pos);
  auto qchecks = gen<GEN_QUIET_CHECKS>(pos), qchecks_all = gen<GEN_QUIET_CHECKS_ALL>(pos);
  const std::pair<const std::vector<Move>*, const char*> ck[] = {
      {&checks, "CHECKS"}, {&checks_all, "CHECKS_ALL"}, {&qchecks, "QUIET_CHECKS"}, {&qchecks_all, "QUIET_CHECKS_ALL"}};
  for (auto [v, kind] : ck) {
    c.no_duplicates_and_fits(*v, kind);
    if (!pos.in_check()) c.drops_last(*v, kind);  // the in-check filter reorders
    c.all_valid<true>(*v, kind);
    for (Move m : *v) ASSERT_TRUE(pos.gives_check(m)) << kind << " " << m << " in " << pos.sfen();
  }
  // The loop above used the wider test for all four kinds; the two plain ones must also pass the
  // strict one.
  c.all_valid<false>(checks, "CHECKS");
  c.all_valid<false>(qchecks, "QUIET_CHECKS");
  MoveSet cs = as_set(checks), csa = as_set(checks_all);
  // The loop over ck showed that every listed move gives check; this shows that no legal check is
  // left out.
  for (Move m : legal)
    if (pos.gives_check(m)) {
      EXPECT_TRUE(cs.count(m)) << "check " << m << " missing in " << pos.sfen();
    }
  for (Move m : legal_all)
    if (pos.gives_check(m)) {
      EXPECT_TRUE(csa.count(m)) << "check " << m << " missing from ALL in " << pos.sfen();
    }
  // Quiet here means only that nothing is captured, so drops and promotions onto empty squares
  // stay in.
  MoveSet q, qa;
  for (Move m : checks)
    if (!is_capture(pos, m)) q.insert(m);
  for (Move m : checks_all)
    if (!is_capture(pos, m)) qa.insert(m);
  EXPECT_EQ(as_set(qchecks), q);
  EXPECT_EQ(as_set(qchecks_all), qa);
}

// The fixed seed makes the games repeatable. A failed ASSERT inside check_position returns only
// from that function, so HasFatalFailure has to be asked here to end the test.
TEST(MoveGenProperties, EveryKindHonoursItsContract) {
  init_tables();
  Position pos;
  PRNG rng(20240601);
  std::vector<StateInfo> states(256);
  int positions = 0, in_check = 0;
  for (int game = 0; game < 60 && !HasFatalFailure(); ++game) {
    pos.set(SFEN_HIRATE);
    for (int ply = 0; ply < 256; ++ply) {
      // Every third ply is enough for ordinary positions, but checks are rarer, so each one met is
      // tested.
      if (ply % 3 == 0 || pos.in_check()) {
        check_position(pos);
        if (HasFatalFailure()) return;
        ++positions;
        in_check += pos.in_check();
      }
      GenMoveList<GEN_LEGAL_ALL> ml(pos);
      // Must come before the draw, which needs at least one move to choose from.
      if (ml.size() == 0) break;
      // prefer captures and checks now and then so that hands grow and checks occur
      Move m = ml[rng.rand(ml.size())];
      // Up to three redraws, and the last draw is kept whatever it is. If one move in ten captures
      // or checks, the chance of playing one rises from 10% to about 34% (1 - 0.9^4).
      for (int t = 0; t < 3 && !is_capture(pos, m) && !pos.gives_check(m); ++t) m = ml[rng.rand(ml.size())];
      pos.do_move(m, states[ply], pos.gives_check(m));
    }
  }
  // Guards against a run that passes because it tested too little. Over 60 games, 2000 positions
  // means about 34 per game.
  EXPECT_GT(positions, 2000);
  EXPECT_GT(in_check, 200);
}

// Fixed positions rich in pins, checks, promotions and drops.
TEST(MoveGenProperties, FixedPositions) {
  // Repeated so that this test can also run alone; a second call does nothing.
  init_tables();
  Position pos;
  for (const char* sfen : {
           "R8/2K1S1SSk/4B4/9/9/9/9/9/1L1L1L3 b RBGSNLP3g3n17p 1",
           TestPositions::MATSURI_SFEN,
           "4k4/4r4/9/9/4B4/9/9/4R4/4K4 w - 1",
           "k8/9/5s3/4KP3/9/9/9/9/9 b - 1",
           "k3r4/9/9/9/8b/9/9/9/4K3R b - 1",
           "7nk/7p1/8G/9/9/9/9/9/K8 b P 1",
           "4k4/9/9/9/4B4/9/9/9/4K4 b - 1",
           "ln1g1g1nl/1ks2r3/1pppp1bpp/p3spp2/9/P1P1P1P1P/1PBPSP1P1/2KS2R2/LN1G1G1NL b - 1",
       }) {
    pos.set(sfen);
    // A fatal failure ends the checks of that position only, and the remaining ones are still
    // tested.
    check_position(pos);
  }
}

}  // namespace
