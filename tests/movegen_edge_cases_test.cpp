// Fixed positions for the promotion rules, drop rules, emission orders,
// evasions and checking moves.
#include "movegen_test_util.h"

using namespace movegen_test;
using V = std::vector<std::string>;

namespace {

struct MoveGenEdge : ::testing::Test {
  static void SetUpTestSuite() { init_tables(); }
  Position pos;
};

TEST_F(MoveGenEdge, MostMovesPositionFitsTheBuffer) {
  pos.set("R8/2K1S1SSk/4B4/9/9/9/9/9/1L1L1L3 b RBGSNLP3g3n17p 1");
  EXPECT_EQ(GenMoveList<GEN_LEGAL_ALL>(pos).size(), 593u);
  EXPECT_LE(GenMoveList<GEN_LEGAL_ALL>(pos).size(), size_t(MOVE_LIST_CAPACITY));
}

TEST_F(MoveGenEdge, MateAndStalemateGiveNoLegalMove) {
  // White king 1a, checked by a protected gold: only the (illegal) capture is an evasion.
  pos.set("7nk/7pG/8G/9/9/9/9/9/K8 w - 1");
  ASSERT_TRUE(pos.in_check());
  EXPECT_EQ(usi_moves<GEN_EVASIONS>(pos), V({"1a1b"}));
  EXPECT_EQ(GenMoveList<GEN_LEGAL>(pos).size(), 0u);
  EXPECT_EQ(GenMoveList<GEN_LEGAL_ALL>(pos).size(), 0u);
  EXPECT_TRUE(is_mated(pos));
  // Stalemate: white king boxed in by a gold and a knight, not in check, empty hand.
  pos.set("8k/9/6NG1/9/9/9/9/9/K8 w - 1");
  ASSERT_FALSE(pos.in_check());
  EXPECT_EQ(GenMoveList<GEN_LEGAL>(pos).size(), 0u);
  EXPECT_TRUE(is_mated(pos));
  pos.set(SFEN_HIRATE);
  EXPECT_FALSE(is_mated(pos));
}

TEST_F(MoveGenEdge, PawnPromotionKinds) {
  pos.set("4k4/8P/9/P8/9/9/9/9/4K4 b - 1");
  EXPECT_EQ(starting_with(usi_moves<GEN_QUIETS>(pos), "9d"), V({"9d9c+"}));
  EXPECT_EQ(starting_with(usi_moves<GEN_NON_EVASIONS_ALL>(pos), "9d"), V({"9d9c+", "9d9c"}));
  EXPECT_EQ(starting_with(usi_moves<GEN_CAPTURES_PAWN_PROMO>(pos), "9d"), V({"9d9c+"}));
  EXPECT_EQ(starting_with(usi_moves<GEN_QUIETS_NO_PAWN_PROMO>(pos), "9d"), V());
  EXPECT_EQ(starting_with(usi_moves<GEN_CAPTURES>(pos), "9d"), V());
  EXPECT_FALSE(contains(usi_moves<GEN_LEGAL>(pos), "9d9c"));
  EXPECT_TRUE(contains(usi_moves<GEN_LEGAL_ALL>(pos), "9d9c"));
  // onto the last rank only the promotion, even with ALL
  EXPECT_EQ(starting_with(usi_moves<GEN_NON_EVASIONS_ALL>(pos), "1b"), V({"1b1a+"}));
  EXPECT_EQ(starting_with(usi_moves<GEN_LEGAL_ALL>(pos), "1b"), V({"1b1a+"}));
}

TEST_F(MoveGenEdge, LanceAndKnightPromotions) {
  pos.set("4k4/9/9/L8/9/9/9/9/4K4 b - 1");
  EXPECT_EQ(starting_with(usi_moves<GEN_NON_EVASIONS>(pos), "9d"), V({"9d9a+", "9d9b+", "9d9c+", "9d9c"}));
  EXPECT_EQ(starting_with(usi_moves<GEN_NON_EVASIONS_ALL>(pos), "9d"), V({"9d9a+", "9d9b+", "9d9c+", "9d9b", "9d9c"}));
  pos.set("4k4/9/4N4/9/9/9/9/9/4K4 b - 1");
  EXPECT_EQ(starting_with(usi_moves<GEN_NON_EVASIONS_ALL>(pos), "5c"), V({"5c4a+", "5c6a+"}));
  // white mirrors it: knight on 5g goes to ranks 9
  pos.set("4k4/9/9/9/9/9/4n4/9/4K4 w - 1");
  EXPECT_EQ(starting_with(usi_moves<GEN_NON_EVASIONS_ALL>(pos), "5g"), V({"5g4i+", "5g6i+"}));
}

TEST_F(MoveGenEdge, SilverAndSliderPromotionOrder) {
  // silver from outside the zone: promotions (each followed by the plain move), then the rest
  pos.set("4k4/9/9/4S4/9/9/9/9/4K4 b - 1");
  EXPECT_EQ(starting_with(usi_moves<GEN_NON_EVASIONS>(pos), "5d"),
            V({"5d4c+", "5d4c", "5d5c+", "5d5c", "5d6c+", "5d6c", "5d4e", "5d6e"}));
  // bishop inside the zone: every move can promote, plain moves only with ALL
  pos.set("k8/9/6B2/9/9/9/9/9/K8 b - 1");
  V plain = starting_with(usi_moves<GEN_NON_EVASIONS>(pos), "3c");
  V all = starting_with(usi_moves<GEN_NON_EVASIONS_ALL>(pos), "3c");
  for (auto& m : plain) EXPECT_EQ(m.back(), '+') << m;
  EXPECT_EQ(all.size(), 2 * plain.size());
  EXPECT_EQ(all[0], plain[0]);
  EXPECT_EQ(all[1], plain[0].substr(0, 4));
}

TEST_F(MoveGenEdge, PinnedPieceAndAttackedKingSquare) {
  pos.set("4k4/9/9/9/4r4/9/4S4/9/4K4 b - 1");
  EXPECT_TRUE(contains(usi_moves<GEN_NON_EVASIONS>(pos), "5g4f"));
  EXPECT_FALSE(contains(usi_moves<GEN_LEGAL>(pos), "5g4f"));
  EXPECT_TRUE(contains(usi_moves<GEN_LEGAL>(pos), "5g5f"));

  // Rook checks along rank 9; another rook covers 5h.
  pos.set("k8/9/9/9/9/9/9/3r5/4K3r b - 1");
  ASSERT_TRUE(pos.in_check());
  V ev = usi_moves<GEN_EVASIONS>(pos);
  EXPECT_TRUE(contains(ev, "5i5h"));
  EXPECT_TRUE(contains(ev, "5i4h"));
  EXPECT_TRUE(contains(ev, "5i6h"));
  EXPECT_FALSE(contains(ev, "5i6i"));  // retreat along the checking line
  EXPECT_FALSE(contains(ev, "5i4i"));
  V legal = usi_moves<GEN_LEGAL>(pos);
  EXPECT_FALSE(contains(legal, "5i5h"));
  EXPECT_TRUE(contains(legal, "5i6h"));
}

TEST_F(MoveGenEdge, DropRules) {
  // every file holds an own pawn: no pawn drops at all
  pos.set("4k4/9/9/9/9/9/PPPPPPPPP/9/4K4 b P 1");
  EXPECT_EQ(starting_with(usi_moves<GEN_NON_EVASIONS>(pos), "P*"), V());
  // a pawn drop that mates is missing, one that checks without mate is there
  pos.set("7nk/7p1/8G/9/9/9/9/9/K8 b P 1");
  EXPECT_FALSE(contains(usi_moves<GEN_NON_EVASIONS>(pos), "P*1b"));
  EXPECT_FALSE(contains(usi_moves<GEN_CHECKS>(pos), "P*1b"));
  pos.set("8k/9/9/9/9/9/9/9/K8 b P 1");
  EXPECT_TRUE(contains(usi_moves<GEN_NON_EVASIONS>(pos), "P*1b"));
  EXPECT_TRUE(contains(usi_moves<GEN_CHECKS>(pos), "P*1b"));
  // no pawn drop on rank 1 for black / rank 9 for white
  EXPECT_FALSE(contains(usi_moves<GEN_NON_EVASIONS>(pos), "P*5a"));
  pos.set("8k/9/9/9/9/9/9/9/K8 w p 1");
  EXPECT_FALSE(contains(usi_moves<GEN_NON_EVASIONS>(pos), "P*5i"));
  EXPECT_TRUE(contains(usi_moves<GEN_NON_EVASIONS>(pos), "P*5a"));
  // Positions read from outside may break the placement rules: two pawns on a
  // file (here 4a and 4i, White's) and a pawn on its last rank (5i) still
  // forbid a pawn drop on both files, so L*5c mates.
  pos.set("PP2kp+Nnl/b1+P3+Sb1/1+S2L2pp/1n1P5/lr2PPP2/1p1G5/2KsgGSPP/6gR1/+P2+ppp1NL w p 2");
  ASSERT_TRUE(pos.in_check());
  EXPECT_EQ(GenMoveList<GEN_LEGAL>(pos).size(), 0u);
  EXPECT_TRUE(is_mated(pos));
}

TEST_F(MoveGenEdge, DropOrderByRegion) {
  pos.set("9/9/9/9/4k4/9/9/9/4K4 b NLG 1");
  V drops;
  for (auto& m : usi_moves<GEN_NON_EVASIONS>(pos))
    if (m[1] == '*') drops.push_back(m);
  V expect;
  auto sqtext = [](int s) { return to_usi_string(Square(s)); };
  for (int f = 0; f < 9; ++f) expect.push_back("G*" + sqtext(f * 9 + 0));
  for (int f = 0; f < 9; ++f) {
    expect.push_back("L*" + sqtext(f * 9 + 1));
    expect.push_back("G*" + sqtext(f * 9 + 1));
  }
  for (int s = 0; s < 81; ++s) {
    if (rank_of(Square(s)) <= RANK_2 || pos.piece_on(Square(s)) != NO_PIECE) continue;
    for (const char* k : {"N*", "L*", "G*"}) expect.push_back(k + sqtext(s));
  }
  EXPECT_EQ(drops, expect);
  // without knight and lance: square by square, kinds silver, gold, bishop, rook
  pos.set("9/9/9/9/4k4/9/9/9/4K4 b RBGS 1");
  V d2;
  for (auto& m : usi_moves<GEN_NON_EVASIONS>(pos))
    if (m[1] == '*') d2.push_back(m);
  ASSERT_GE(d2.size(), 4u);
  EXPECT_EQ(V(d2.begin(), d2.begin() + 4), V({"S*1a", "G*1a", "B*1a", "R*1a"}));
}

TEST_F(MoveGenEdge, RecapturesInGroupOrder) {
  pos.set("4k4/9/9/4p4/4PG3/9/9/9/4K4 b - 1");
  EXPECT_EQ(recaptures(pos, sq_of("5d"), false), V({"5e5d", "4e5d"}));
  EXPECT_EQ(recaptures(pos, sq_of("5c"), false), V());
}

TEST_F(MoveGenEdge, Evasions) {
  // double check: only king moves, although the rook could take the bishop
  pos.set("k3r4/9/9/9/8b/9/9/9/4K3R b - 1");
  ASSERT_TRUE(pos.checkers().more_than_one());
  for (auto& m : usi_moves<GEN_EVASIONS_ALL>(pos)) EXPECT_EQ(m.substr(0, 2), "5i") << m;

  // knight check: captures and king moves, no drops
  pos.set("k8/9/9/9/9/9/5n3/5G3/4K4 b GP 1");
  ASSERT_TRUE(pos.in_check());
  V ev = usi_moves<GEN_EVASIONS>(pos);
  EXPECT_TRUE(contains(ev, "4h4g"));
  for (auto& m : ev) EXPECT_NE(m[1], '*') << m;

  // lance check from three squares: drops between, pawns first, then by square
  pos.set("k8/9/9/9/9/4l4/9/9/4K4 b GNP 1");
  V drops;
  for (auto& m : usi_moves<GEN_EVASIONS>(pos))
    if (m[1] == '*') drops.push_back(m);
  EXPECT_EQ(drops, V({"P*5g", "P*5h", "N*5g", "G*5g", "N*5h", "G*5h"}));
  V evs = usi_moves<GEN_EVASIONS>(pos);
  EXPECT_EQ(V(evs.end() - 6, evs.end()), drops);  // drops come last

  // capture of the checker inside the zone: the plain move only with ALL
  pos.set("k8/9/5s3/4KP3/9/9/9/9/9 b - 1");
  ASSERT_TRUE(pos.in_check());
  EXPECT_EQ(starting_with(usi_moves<GEN_EVASIONS>(pos), "4d"), V({"4d4c+"}));
  EXPECT_EQ(starting_with(usi_moves<GEN_EVASIONS_ALL>(pos), "4d"), V({"4d4c+", "4d4c"}));
}

TEST_F(MoveGenEdge, DiscoveredChecksOffTheLine) {
  pos.set("4k4/9/9/4G4/9/9/9/4R4/K8 b - 1");
  V checks = usi_moves<GEN_CHECKS>(pos);
  V gold = starting_with(checks, "5d");
  std::sort(gold.begin(), gold.end());
  EXPECT_EQ(gold, V({"5d4c", "5d4d", "5d6c", "5d6d"}));
}

TEST_F(MoveGenEdge, SliderChecksIntoTheZone) {
  pos.set("4k4/9/9/9/4B4/9/9/9/4K4 b - 1");
  V c = usi_moves<GEN_CHECKS>(pos), ca = usi_moves<GEN_CHECKS_ALL>(pos);
  EXPECT_EQ(starting_with(c, "5e"), V({"5e3c+", "5e7c+"}));
  EXPECT_EQ(starting_with(ca, "5e"), V({"5e3c+", "5e7c+", "5e3c", "5e7c"}));
}

TEST_F(MoveGenEdge, LanceCapturesTheOnlyBlocker) {
  pos.set("4k4/9/4p4/9/4L4/9/9/9/K8 b - 1");
  V c = usi_moves<GEN_CHECKS>(pos);
  EXPECT_TRUE(contains(c, "5e5c"));
  EXPECT_FALSE(contains(c, "5e5c+"));  // a gold on 5c does not reach 5a
  EXPECT_FALSE(contains(usi_moves<GEN_QUIET_CHECKS>(pos), "5e5c"));
  pos.set("4k4/4p4/9/9/4L4/9/9/9/K8 b - 1");
  EXPECT_FALSE(contains(usi_moves<GEN_CHECKS>(pos), "5e5b"));
  EXPECT_TRUE(contains(usi_moves<GEN_CHECKS>(pos), "5e5b+"));
  EXPECT_TRUE(contains(usi_moves<GEN_CHECKS_ALL>(pos), "5e5b"));
}

TEST_F(MoveGenEdge, NoKingsDoNotCrash) {
  pos.set("9/9/9/9/9/9/9/9/9 b - 1");
  EXPECT_EQ(GenMoveList<GEN_LEGAL_ALL>(pos).size(), 0u);
  EXPECT_EQ(GenMoveList<GEN_CHECKS_ALL>(pos).size(), 0u);
  pos.set("9/9/9/9/4P4/9/9/9/9 b G 1");
  EXPECT_GT(GenMoveList<GEN_LEGAL_ALL>(pos).size(), 70u);
  EXPECT_EQ(GenMoveList<GEN_CHECKS_ALL>(pos).size(), 0u);
}

}  // namespace
