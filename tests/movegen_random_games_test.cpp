// Random games: after every do_move / undo_move / null move the incremental
// state (keys, material, checkers, feature list) equals a position set up from
// scratch from the same SFEN.
#include <algorithm>
#include <utility>

#include "movegen_test_util.h"

using namespace movegen_test;

namespace {

std::vector<std::pair<int, int>> features(const Position& pos) {
  std::vector<std::pair<int, int>> f;
  const Eval::EvalFeatureList* l = pos.eval_list();
  for (int n = 0; n < PIECE_NUMBER_NB; ++n) f.emplace_back(l->black_view[n], l->white_view[n]);
  std::sort(f.begin(), f.end());
  return f;
}

// Compares the incremental state of pos with a fresh set-up of its SFEN.
void expect_same_as_fresh(const Position& pos, const char* when, Move m) {
  Position fresh;
  fresh.set(pos.sfen());
  ASSERT_EQ(pos.board_key(), fresh.board_key()) << when << " " << m << " " << pos.sfen();
  ASSERT_EQ(pos.hand_key(), fresh.hand_key()) << when << " " << m;
  ASSERT_EQ(pos.key(), fresh.key());
  ASSERT_EQ(pos.board_key() & 1, Key(pos.side_to_move() == WHITE));
  ASSERT_EQ(pos.state()->material, fresh.state()->material) << when << " " << m << " " << pos.sfen();
  ASSERT_EQ(pos.checkers(), fresh.checkers()) << when << " " << m << " " << pos.sfen();
  for (Color c : {BLACK, WHITE}) {
    ASSERT_EQ(pos.blockers_for_king(c), fresh.blockers_for_king(c)) << when << " " << m;
    ASSERT_EQ(pos.pinners_for_king(c), fresh.pinners_for_king(c)) << when << " " << m;
  }
  for (int k = PAWN; k <= DRAGON; ++k)
    ASSERT_EQ(pos.check_squares(Piece(k)), fresh.check_squares(Piece(k))) << when << " kind " << k;
  ASSERT_EQ(features(pos), features(fresh)) << when << " " << m << " " << pos.sfen();
  // the reverse index points back at each piece's own number
  const Eval::EvalFeatureList* l = pos.eval_list();
  for (int n = 0; n < PIECE_NUMBER_NB; ++n)
    if (l->black_view[n] != Eval::BP_ZERO) {
      ASSERT_EQ(l->number_of[l->black_view[n]], n) << when << " number " << n;
    }
  ASSERT_TRUE(pos.pos_is_ok()) << when << " " << m << " " << pos.sfen();
}

TEST(MoveGenRandomGames, IncrementalStateMatchesFreshSetup) {
  init_tables();
  Position pos;
  PRNG rng(20160101);
  std::vector<StateInfo> states(257);
  StateInfo null_state;
  for (int game = 0; game < 40; ++game) {
    pos.set(SFEN_HIRATE);
    std::vector<Move> played;
    std::vector<std::string> sfens{pos.sfen()};
    std::vector<Key> keys{pos.key()};
    for (int ply = 0; ply < 256; ++ply) {
      GenMoveList<GEN_LEGAL_ALL> ml(pos);
      if (ml.size() == 0) break;
      Move m = ml[rng.rand(ml.size())];
      const bool check = pos.gives_check(m);
      pos.do_move(m, states[ply], check);
      ASSERT_EQ(pos.in_check(), check) << m;
      expect_same_as_fresh(pos, "after", m);
      if (HasFatalFailure()) return;
      played.push_back(m);
      sfens.push_back(pos.sfen());
      keys.push_back(pos.key());

      // a null move flips only the side bit of the board key
      if (!pos.in_check() && ply % 7 == 0) {
        const Key before = pos.board_key();
        pos.do_null_move(null_state);
        EXPECT_EQ(pos.board_key(), before ^ 1);
        EXPECT_EQ(pos.hand_key(), keys.back() - before);
        pos.undo_null_move();
        EXPECT_EQ(pos.key(), keys.back());
      }
    }
    // take everything back, checking every intermediate position
    while (!played.empty()) {
      pos.undo_move(played.back());
      played.pop_back();
      sfens.pop_back();
      keys.pop_back();
      ASSERT_EQ(pos.sfen(), sfens.back());
      ASSERT_EQ(pos.key(), keys.back());
      if (played.size() % 16 == 0) {
        expect_same_as_fresh(pos, "undo", MOVE_NONE);
        if (HasFatalFailure()) return;
      }
    }
  }
}

}  // namespace
