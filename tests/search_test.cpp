// Alpha-beta, quiescence and iterative deepening: mates, material, table
// cutoffs, repetition values and the root-level rules.

#include <gtest/gtest.h>

#include <cmath>

#include "evaluate_kppt.h"
#include "mate1ply.h"
#include "search_test_util.h"
#include "timeman.h"
#include "test_positions.h"

namespace {

using namespace SearchTest;
using namespace Search;

// Independent oracle: can the side to move force checkmate within `plies`
// plies (odd)?
bool mate_within(Position& pos, int plies) {
  // Looks for one move after which every reply still loses. With plies = 3 each reply has to leave
  // mate_within(pos, 1), so a level uses up two plies and an odd count ends on the attacker's
  // move.
  for (Move m : legal_moves(pos)) {
    StateInfo st;
    pos.do_move(m, st, pos.gives_check(m));
    const auto replies = legal_moves(pos);
    bool forced = replies.empty() && pos.in_check();
    if (!forced && plies >= 3) {
      forced = true;
      for (Move r : replies) {
        StateInfo st2;
        pos.do_move(r, st2, pos.gives_check(r));
        const bool mated = mate_within(pos, plies - 2);
        // Taken back before the result is looked at, so leaving the loop early still restores the
        // position.
        pos.undo_move(r);
        if (!mated) {
          forced = false;
          break;
        }
      }
    }
    // Likewise before the return: the caller gets its position back on both outcomes.
    pos.undo_move(m);
    if (forced) return true;
  }
  return false;
}

// A gold dropped on 5b, backed by the pawn on 5c, covers every square the king could step to.
constexpr const char* MATE_IN_1 = "4k4/9/4P4/9/9/9/9/9/4K4 b G 1";
// White king 1a behind its lance; the knight on 3c covers 2a: two black moves.
constexpr const char* MATE_IN_3 = "7lk/9/6N2/9/9/9/9/9/K8 b RG 1";
// Black bishop 9i takes the undefended rook on 5e.
constexpr const char* HANGING_ROOK = "4k4/9/9/9/4r4/9/9/9/B7K b - 1";
// Black king 9i has no move and is not in check.
constexpr const char* NO_MOVES = "8k/9/9/9/9/9/1g7/2s6/K8 b - 1";
// Black king in check from the rook with exactly two escapes.
constexpr const char* TWO_MOVES = "r7k/9/9/9/9/9/9/9/K8 b - 1";

class SearchTestF : public SearchFixture {
 protected:
  // Binds the main thread after each set-up, since the search reaches its statistics and the
  // shared context through the position's thread.
  void set(const std::string& sfen) {
    pos.set(sfen);
    pos.set_this_thread(context().threads.main());
  }
  // A non-root node two plies below the root.
  Search::Stack* interior() {
    // A node counts its ply from the frame before it, so a parent at 1 puts this node at 2.
    // Without a legal move it therefore scores mated_in(2), and giving mate with its next move
    // scores mate_in(3).
    Search::Stack* ss = sf.root() + 1;
    (ss - 1)->ply = 1;
    ss->pv = sf.pv;
    return ss;
  }
  Position pos;
  StackFrame sf;
};

TEST(SearchTables, ReductionTableFollowsLogFormula) {
  init_reduction_tables();
  for (int d = 1; d < 64; ++d)
    for (int m = 0; m < 64; ++m) {
      // The logarithm of move number 0 is not finite, so numbers below 2 take 0 directly; depth
      // starts at 1, where the logarithm is 0.
      const double x = m < 2 ? 0 : std::log(d) * std::log(m) * 0.484375;
      // The cut at 0.8 comes before rounding: 0.7 would round to 1 but gives no reduction.
      const int r = x < 0.8 ? 0 : int(std::lround(x));
      for (int imp = 0; imp < 2; ++imp) {
        ASSERT_EQ(reduction_table[0][imp][d][m], x < 0.8 ? 0 : std::max(r - 1, 0)) << d << " " << m;
        // For d = m = 8, x is 2.09 and r is 2: block 0 holds 1, block 1 holds 3, or 2 when
        // improving. The extra ply needs r > 1, so r = 1 stays 1.
        ASSERT_EQ(reduction_table[1][imp][d][m], x < 0.8 ? 0 : r + (!imp && r > 1)) << d << " " << m;
      }
    }
  // ln 63 ^ 2 * 0.484375 = 8.31: non-PV reads block 1, PV block 0 (PV nodes
  // reduce less); depths and move numbers beyond 63 use the last entry.
  EXPECT_EQ(reduction<NonPV>(false, 63, 63), 9);
  EXPECT_EQ(reduction<NonPV>(true, 100, 200), 8);
  EXPECT_EQ(reduction<PV>(false, 63, 63), 7);
  EXPECT_EQ(reduction<PV>(true, 5, 1), 0);
  EXPECT_LT(reduction<PV>(false, 20, 30), reduction<NonPV>(false, 20, 30));
  EXPECT_EQ(FutilityMoveCounts[1][16], 164);
  EXPECT_EQ(FutilityMoveCounts[0][0], 2);
  EXPECT_EQ(razor_margin[1], 555);
}

TEST(SearchTables, MateScoresAreStoredRelativeToTheNode) {
  struct Case {
    Value v;
    int ply;
    Value stored;
  };
  // A mate at ply 7 from the root, seen from a node at ply 3, is 4 plies away and is stored as
  // such; reading adds the 3 back. The value -31872 is only 128 from -32000 but still passes
  // unchanged, like 500.
  const Case cases[] = {{mate_in(7), 3, mate_in(4)},
                        {mated_in(7), 3, mated_in(4)},
                        {Value(500), 9, Value(500)},
                        {Value(-31872), 5, Value(-31872)}};
  for (const Case& c : cases) {
    EXPECT_EQ(value_to_tt(c.v, c.ply), c.stored);
    EXPECT_EQ(value_from_tt(c.stored, c.ply), c.v);
  }
  // The marker for "no value" must come back untouched, whatever the ply.
  EXPECT_EQ(value_from_tt(VALUE_NONE, 4), VALUE_NONE);
}

TEST_F(SearchTestF, OracleConfirmsTestPositions) {
  set(MATE_IN_1);
  EXPECT_TRUE(mate_within(pos, 1));
  set(MATE_IN_3);
  // Shows that the mate takes no fewer than three plies, so the exact score expected of the search
  // below is the shortest one.
  EXPECT_FALSE(mate_within(pos, 1));
  EXPECT_TRUE(mate_within(pos, 3));
  set(NO_MOVES);
  EXPECT_FALSE(pos.in_check());
  EXPECT_TRUE(legal_moves(pos).empty());
  set(TWO_MOVES);
  EXPECT_EQ(legal_moves(pos).size(), 2u);
}

TEST_F(SearchTestF, FindsMatesAndWinsMaterial) {
  struct Case {
    const char* sfen;
    int depth;
    Value score;  // exact score, or VALUE_NONE to check only the move
    const char* move;
  };
  // The root counts as ply 1, so a mate by the first move is mate_in(2) and one after three plies
  // is mate_in(4).
  const Case cases[] = {
      {MATE_IN_1, 1, mate_in(2), nullptr}, {MATE_IN_1, 4, mate_in(2), nullptr},   {MATE_IN_3, 3, mate_in(4), nullptr},
      {MATE_IN_3, 5, mate_in(4), nullptr}, {HANGING_ROOK, 3, VALUE_NONE, "9i5e"},
  };
  for (const Case& c : cases) {
    // Without this a case could be answered from table entries of the one before, as MATE_IN_1 and
    // MATE_IN_3 are each searched twice.
    reset_search_state();
    MainThread* th = think_on(c.sfen, depth_limit(c.depth));
    ASSERT_FALSE(th->root_moves.empty());
    const Search::RootMove& rm = th->root_moves[0];
    EXPECT_EQ(th->completed_depth, c.depth) << c.sfen;
    if (c.score != VALUE_NONE) {
      EXPECT_EQ(rm.score, c.score) << c.sfen << " depth " << c.depth;
    }
    if (c.move) {
      EXPECT_EQ(to_usi_string(rm.pv[0]), c.move) << c.sfen;
    }
    if (c.score == mate_in(2)) {
      // The line really mates.
      Position p;
      // Replayed on a separate position, which leaves the thread's root position alone.
      p.set(c.sfen);
      StateInfo st;
      p.do_move(rm.pv[0], st);
      EXPECT_TRUE(is_checkmate(p)) << to_usi_string(rm.pv[0]);
    }
    if (c.score == mate_in(4)) {
      // Every reply to the chosen move allows a mate in one.
      Position p;
      p.set(c.sfen);
      StateInfo st;
      p.do_move(rm.pv[0], st);
      // After the first of three plies, whatever White answers must leave a mate in one; the
      // oracle decides this without the search.
      for (Move r : legal_moves(p)) {
        StateInfo st2;
        p.do_move(r, st2);
        EXPECT_TRUE(mate_within(p, 1)) << to_usi_string(rm.pv[0]) << " " << to_usi_string(r);
        p.undo_move(r);
      }
    }
  }
}

TEST_F(SearchTestF, PrincipalVariationsArePlayableOnRandomPositions) {
  PRNG prng(2016);
  int searched = 0;
  for (int game = 0; game < 12; ++game) {
    Position p;
    p.set("lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1");
    std::vector<StateInfo> states(200);
    for (int ply = 0; ply < 120; ++ply) {
      const auto moves = legal_moves(p);
      if (moves.empty()) break;
      // Searches at plies 14, 29 and so on up to 119: at most 8 in a game and 96 in all. Games
      // that end early lower that, hence the floor of 40 at the end.
      if (ply % 15 == 14) {
        reset_search_state();
        MainThread* th = think_on(p.sfen(), depth_limit(5));
        ASSERT_FALSE(th->root_moves.empty());
        const Search::RootMove& rm = th->root_moves[0];
        EXPECT_GT(rm.score, -VALUE_INFINITE);
        EXPECT_LT(rm.score, VALUE_INFINITE);
        // Every move of the line is legal where it is played.
        Position q;
        q.set(p.sfen());
        // One entry for each move of the line, all alive until the replay is over.
        std::vector<StateInfo> st(rm.pv.size());
        for (size_t i = 0; i < rm.pv.size(); ++i) {
          const auto legal = legal_moves(q);
          // Stops the test before an illegal move is made on q, where the rest of the replay would
          // mean nothing.
          ASSERT_NE(std::find(legal.begin(), legal.end(), rm.pv[i]), legal.end())
              << p.sfen() << " pv move " << i << " " << to_usi_string(rm.pv[i]);
          q.do_move(rm.pv[i], st[i]);
        }
        ++searched;
      }
      const Move m = moves[prng.rand(moves.size())];
      p.do_move(m, states[ply]);
    }
  }
  EXPECT_GE(searched, 40);
}

TEST_F(SearchTestF, NoLegalMoveWithoutCheckIsALoss) {
  set(NO_MOVES);
  Search::Stack* ss = interior();
  // Scored at the node's own ply, 2, although the king is not in check.
  const Value v = search<PV>(pos, ss, -VALUE_INFINITE, VALUE_INFINITE, 1, false);
  EXPECT_EQ(v, mated_in(2));
}

TEST_F(SearchTestF, RepetitionScoresTheDrawRowOfTheSideToMove) {
  set("lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1");
  // Must live to the end of the test: the repetition check looks back through these states.
  StateInfo st[4];
  const char* moves[] = {"5i5h", "5a5b", "5h5i", "5b5a"};
  // Each king steps out and back, so the fourth move restores the first position with Black to
  // move.
  for (int i = 0; i < 4; ++i) {
    const Move m = pos.move16_to_move(move_from_usi(moves[i]));
    pos.do_move(m, st[i]);
  }
  ASSERT_EQ(pos.is_repetition(16), REPETITION_DRAW);
  // The context is shared by the tests of the process, so the row is put back below. The checks in
  // between use EXPECT, because an ASSERT would leave the function before the restore.
  const Value saved[2] = {context().draw_value_table[REPETITION_DRAW][BLACK],
                          context().draw_value_table[REPETITION_DRAW][WHITE]};
  // Contempt 10, black at the root: the draw is -9 for black, +9 for white.
  context().draw_value_table[REPETITION_DRAW][BLACK] = Value(-9);
  context().draw_value_table[REPETITION_DRAW][WHITE] = Value(9);
  EXPECT_EQ(search<PV>(pos, interior(), -VALUE_INFINITE, VALUE_INFINITE, 3, false), Value(-9));
  // The result lies above beta = -99 and is still returned as it is, not cut down to the window.
  EXPECT_EQ(search<NonPV>(pos, interior(), Value(-100), Value(-99), 3, false), Value(-9));
  context().draw_value_table[REPETITION_DRAW][BLACK] = saved[0];
  context().draw_value_table[REPETITION_DRAW][WHITE] = saved[1];
}

TEST_F(SearchTestF, TableCutoffOnlyAtNonPvNodes) {
  set("lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1");
  bool found;
  // A lower bound of 777 is above beta = 100, which is enough to cut, provided the entry's depth
  // of 10 covers the depth asked for: 3 does, 12 does not.
  context()
      .tt.probe(pos.key(), found)
      ->save(pos.key(), Value(777), BOUND_LOWER, 10, MOVE_NONE, VALUE_ZERO, context().tt.generation());
  EXPECT_EQ(search<NonPV>(pos, interior(), Value(99), Value(100), 3, false), Value(777));
  // Too shallow an entry does not cut.
  EXPECT_NE(search<NonPV>(pos, interior(), Value(99), Value(100), 12, false), Value(777));

  // The depth 12 search may have replaced the entry, so the table is emptied and the same entry
  // stored again.
  context().tt.clear();
  context()
      .tt.probe(pos.key(), found)
      ->save(pos.key(), Value(777), BOUND_LOWER, 10, MOVE_NONE, VALUE_ZERO, context().tt.generation());
  // The score has to come from searching. The opening position is near balance, so any result
  // below 500 in size shows that 777 was not taken over.
  const Value pv = search<PV>(pos, interior(), -VALUE_INFINITE, VALUE_INFINITE, 2, false);
  EXPECT_LT(std::abs(int(pv)), 500);
}

TEST_F(SearchTestF, QsearchReportsMateInOneAtAnyDepthWithoutStoring) {
  set(MATE_IN_1);
  // Covers the depth with checks, the one with captures and those with recaptures: the mate has to
  // be found before these differences matter.
  for (Depth d : {0, -3, -5, -9}) {
    context().tt.clear();
    Search::Stack* ss = interior();
    // The node is at ply 2 and mates with its next move, hence 3.
    EXPECT_EQ((qsearch<NonPV, false>(pos, ss, Value(0), Value(1), d)), mate_in(3)) << d;
    EXPECT_EQ((qsearch<PV, false>(pos, ss, -VALUE_INFINITE, VALUE_INFINITE, d)), mate_in(3)) << d;
    bool found;
    context().tt.probe(pos.key(), found);
    EXPECT_FALSE(found);
  }
}

TEST_F(SearchTestF, DeclarationWinAtAnInteriorNodeNeedsNoMoves) {
  // King and ten pieces in the field with 31 points (the 24-point rule).
  set("4K4/R8/PPPPPPPPP/9/4+B4/9/9/9/8k b RB4G3S 1");
  // Set in the shared limits, so it has to go back to 0 at the end for the tests that follow.
  context().limits.entering_king_rule = 1;
  const uint64_t n0 = pos.nodes_searched();
  EXPECT_EQ(search<NonPV>(pos, interior(), Value(0), Value(1), 6, false), mate_in(3));
  EXPECT_EQ(search<PV>(pos, interior(), -VALUE_INFINITE, VALUE_INFINITE, 6, false), mate_in(3));
  // Two searches at depth 6 and not one move made: the declaration is settled before any move is
  // tried.
  EXPECT_EQ(pos.nodes_searched(), n0);
  bool found;
  const TTEntry* e = context().tt.probe(pos.key(), found);
  ASSERT_TRUE(found);
  // The table keeps moves in 16 bits, so the expected value is shortened the same way before
  // comparing.
  EXPECT_EQ(e->move(), Move(move16(MOVE_WIN)));
  // The greatest depth, so the entry is deep enough for any later search of this position.
  EXPECT_EQ(e->depth(), MAX_PLY);
  EXPECT_EQ(e->bound(), BOUND_EXACT);
  // Stored relative to the node: at ply 2 the entry holds a mate one ply away, which reads back as
  // 3.
  EXPECT_EQ(value_from_tt(e->value(), 2), mate_in(3));
  context().limits.entering_king_rule = 0;
}

TEST_F(SearchTestF, NullMoveMateIsReturnedAsBeta) {
  // After a pass White's king has no move: the null-move search reports a
  // mate, which is not trusted and comes back as beta.
  set("8k/6S2/7G1/9/9/9/9/9/K8 b - 1");
  // Precondition: a mate in one would give its own score and the null move would not be what is
  // tested.
  ASSERT_EQ(is_mate_in_1ply(pos), MOVE_NONE);
  // With beta at the static evaluation the node just reaches beta without moving, which is what
  // makes passing worth trying.
  const Value beta = Eval::evaluate(pos);
  EXPECT_EQ(search<NonPV>(pos, interior(), beta - 1, beta, 8, false), beta);
}

TEST_F(SearchTestF, RazoringAtDepthOneIsTheQuiescenceValue) {
  // Black is a rook and a bishop down: eval + 555 <= alpha = 0.
  set("lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/9/LNSGKGSNL b - 1");
  // The position's counter keeps adding up, so both runs are measured as differences.
  const uint64_t n0 = pos.nodes_searched();
  const Value q = qsearch<NonPV, false>(pos, interior(), Value(0), Value(1), 0);
  const uint64_t qnodes = pos.nodes_searched() - n0;
  // Entries left by the quiescence run would shorten the second one and spoil the comparison of
  // node counts.
  context().tt.clear();
  const uint64_t n1 = pos.nodes_searched();
  const Value s = search<NonPV>(pos, interior(), Value(0), Value(1), 1, false);
  EXPECT_EQ(s, q);
  EXPECT_EQ(pos.nodes_searched() - n1, qnodes);
}

TEST_F(SearchTestF, IterativeDeepeningHonoursTheDepthLimit) {
  MainThread* th = think_on("lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1", depth_limit(3));
  EXPECT_EQ(th->completed_depth, 3);
  // One past the last completed depth: the counter is raised before the limit ends the loop.
  EXPECT_EQ(th->root_depth, 4);
  // Moves that never beat the first keep -32001 and sort behind the real scores.
  const auto& rms = th->root_moves;
  ASSERT_EQ(rms.size(), 30u);
  EXPECT_NE(rms[0].score, -VALUE_INFINITE);
  bool seenUnscored = false;
  for (const auto& rm : rms) {
    // Once an unscored move has been seen, no scored one may follow, so all real scores stand in
    // front.
    if (rm.score == -VALUE_INFINITE) {
      seenUnscored = true;
    } else {
      EXPECT_FALSE(seenUnscored);
    }
  }
  EXPECT_TRUE(seenUnscored);
  EXPECT_GE(rms[0].pv.size(), 2u);
  EXPECT_EQ(context().ponder_candidate, rms[0].pv[1]);
}

TEST_F(SearchTestF, SingleThreadSearchIsDeterministic) {
  const char* sfen = TestPositions::MATSURI_SFEN;
  uint64_t nodes[2];
  std::vector<Move> pv[2];
  Value score[2];
  for (int i = 0; i < 2; ++i) {
    // Both runs need the same start; otherwise the second would profit from the table and
    // histories of the first.
    reset_search_state();
    MainThread* th = think_on(sfen, depth_limit(8));
    nodes[i] = th->root_pos.nodes_searched();
    pv[i] = th->root_moves[0].pv;
    score[i] = th->root_moves[0].score;
  }
  EXPECT_GT(nodes[0], 1000u);
  EXPECT_EQ(nodes[0], nodes[1]);
  EXPECT_EQ(pv[0], pv[1]);
  EXPECT_EQ(score[0], score[1]);
}

TEST_F(SearchTestF, MultiPvIsCappedByTheNumberOfRootMoves) {
  // Asks for three lines where there are two legal moves; both must get a real score and pv_idx
  // must end at 2.
  MainThread* th = think_on(TWO_MOVES, depth_limit(4), 3);
  ASSERT_EQ(th->root_moves.size(), 2u);
  for (const auto& rm : th->root_moves) EXPECT_NE(rm.score, -VALUE_INFINITE);
  EXPECT_GE(th->root_moves[0].score, th->root_moves[1].score);
  EXPECT_EQ(th->pv_idx, 2u);
}

TEST_F(SearchTestF, FoundMateEndsDeepeningWithoutStopping) {
  // mate_in(2) = 31998: (32000 - 31998) * 2 < root_depth first holds at depth 5.
  Search::LimitsType l;
  // No depth or time limit ends this search, so the end it reaches comes from the mate rule.
  l.infinite = 1;
  MainThread* th = think_on(MATE_IN_1, l);
  EXPECT_EQ(th->completed_depth, 5);
  // Deepening ends by itself here, unlike under a mate limit, which raises the signal.
  EXPECT_FALSE(context().signals.stop);
}

TEST_F(SearchTestF, MateLimitRaisesStop) {
  Search::LimitsType l;
  // The score mate_in(2) means two plies, within a limit of 2, so the first iteration is enough.
  l.mate = 2;
  MainThread* th = think_on(MATE_IN_1, l);
  EXPECT_EQ(th->completed_depth, 1);
  EXPECT_TRUE(context().signals.stop);
  l.mate = 1;  // mate in 2 plies is beyond a limit of 1: runs to the mate-found rule
  th = think_on(MATE_IN_1, l);
  EXPECT_GT(th->completed_depth, 1);
}

TEST_F(SearchTestF, SingleRootMoveSetsTheEndOfATimedSearch) {
  // One legal move: the king's step to 8i.
  const char* sfen = "r7k/9/9/9/9/9/1g7/9/K8 b - 1";
  Search::LimitsType l;
  l.time[BLACK] = l.time[WHITE] = 60000;
  l.byoyomi[BLACK] = l.byoyomi[WHITE] = 10000;
  l.max_game_ply = 126;
  // The time manager is set up from the context's copy, so the limits go in first.
  context().limits = l;
  context().time.reset();
  context().time.init(context().limits, BLACK, 0);
  // Pins the starting value the expected end of the search is derived from.
  ASSERT_EQ(context().time.minimum, 1880);
  MainThread* th = think_on(sfen, context().limits);
  ASSERT_EQ(th->root_moves.size(), 1u);
  // Rounded up to a whole second, at least MinimumThinkingTime, minus NetworkDelay.
  EXPECT_EQ(context().time.search_end, 1880);
  EXPECT_GE(th->completed_depth, 1);
}

TEST_F(SearchTestF, PonderMoveFromTableOrCandidate) {
  MainThread* th = think_on(HANGING_ROOK, depth_limit(4));
  // Built from the first move alone, so a second move in the line can only come from the
  // extraction.
  Search::RootMove rm(th->root_moves[0].pv[0]);
  EXPECT_TRUE(rm.extract_ponder_from_tt(th->root_pos, context().tt, MOVE_NONE));
  ASSERT_EQ(rm.pv.size(), 2u);
  {
    Position p;
    p.set(HANGING_ROOK);
    StateInfo st;
    p.do_move(rm.pv[0], st);
    const auto replies = legal_moves(p);
    EXPECT_NE(std::find(replies.begin(), replies.end(), rm.pv[1]), replies.end());
  }
  // These are not moves on the board, so no position follows in which to look up a reply, and the
  // line must stay at one move.
  for (Move special : {MOVE_RESIGN, MOVE_WIN, MOVE_NONE}) {
    Search::RootMove r(special);
    EXPECT_FALSE(r.extract_ponder_from_tt(th->root_pos, context().tt, MOVE_NONE));
    EXPECT_EQ(r.pv.size(), 1u);
  }
  // With an empty table only a legal candidate is taken.
  context().tt.clear();
  Position p;
  p.set(HANGING_ROOK);
  StateInfo st;
  const Move first = th->root_moves[0].pv[0];
  p.do_move(first, st);
  const Move reply = legal_moves(p)[0];
  Search::RootMove r1(first), r2(first);
  EXPECT_TRUE(r1.extract_ponder_from_tt(th->root_pos, context().tt, reply));
  EXPECT_EQ(r1.pv.back(), reply);
  // The candidate is Black's own first move, which White cannot play in reply, so it is refused.
  EXPECT_FALSE(r2.extract_ponder_from_tt(th->root_pos, context().tt, first));
}

TEST_F(SearchTestF, EasyMoveRemembersThePositionAfterTwoMoves) {
  set("lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1");
  const Key rootKey = pos.key();
  std::vector<Move> line;
  Position p;
  p.set(pos.sfen());
  StateInfo st[2];
  for (const char* usi : {"7g7f", "3c3d", "8h2b+"}) {
    line.push_back(p.move16_to_move(move_from_usi(usi)));
    // The third move is read but not played: each move has to be converted in the position it
    // belongs to, and p must stop after two for its key to be the expected one.
    if (line.size() < 3) p.do_move(line.back(), st[line.size() - 1]);
  }
  const Key expected = p.key();

  context().easy_move.clear();
  context().easy_move.update(pos, line);
  EXPECT_EQ(context().easy_move.stable_count, 0);
  EXPECT_EQ(context().easy_move.expected_key, expected);
  // The remembered answer is the third move of the line, handed out only for the position after
  // the first two; the root's key gets nothing.
  EXPECT_EQ(context().easy_move.get(expected), line[2]);
  EXPECT_EQ(context().easy_move.get(rootKey), MOVE_NONE);
  EXPECT_EQ(pos.key(), rootKey);  // both moves were taken back
  // The first update set the count to 0, and each repeat of the same line adds one, giving 2.
  context().easy_move.update(pos, line);
  context().easy_move.update(pos, line);
  EXPECT_EQ(context().easy_move.stable_count, 2);
  context().easy_move.clear();
  EXPECT_EQ(context().easy_move.get(expected), MOVE_NONE);
}

}  // namespace

// Repetition scores of a new context; the draw row is the think driver's to set.
TEST(SearchTables, DrawValueTable) {
  // A context of its own, because the shared one may carry a draw row set by an earlier search.
  const SearchContext ctx;
  EXPECT_EQ(ctx.draw_value_table[REPETITION_WIN][BLACK], 32000);
  EXPECT_EQ(ctx.draw_value_table[REPETITION_LOSE][WHITE], -32000);
  EXPECT_EQ(ctx.draw_value_table[REPETITION_SUPERIOR][WHITE], 28000);
  EXPECT_EQ(ctx.draw_value_table[REPETITION_INFERIOR][BLACK], -28000);
  EXPECT_EQ(ctx.draw_value_table[REPETITION_DRAW][BLACK], 0);
  EXPECT_EQ(ctx.draw_value_table[REPETITION_DRAW][WHITE], 0);
}
