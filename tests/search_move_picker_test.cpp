// Move picker: every stage sequence yields exactly the moves of its
// generators, once each, in stage order.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "evaluate_material.h"
#include "move_picker.h"
#include "search_test_util.h"
#include "test_positions.h"

namespace {

using namespace SearchTest;

// Positions reached by random legal playouts from a few varied starts.
struct RandomPositions {
  // The positions belong to thread th (the move picker reads its statistics).
  RandomPositions(uint64_t seed, Thread* th) : prng(seed), owner(th) {}

  // Calls f(pos) on every position of `games` playouts of up to `plies` moves.
  template <typename F>
  void each(int games, int plies, F f) {
    // Playout g begins at starts[g % 3], so 24 games give eight from each position.
    static const char* starts[] = {
        "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",
        "ln1g3nl/1r1sk1gb1/p1ppppspp/1p4p2/9/2P1P1P2/PPBP1P1PP/2S1GS1R1/LN2KG1NL b Pp 1",
        TestPositions::MATSURI_SFEN,
    };
    for (int g = 0; g < games; ++g) {
      Position pos;
      pos.set(starts[g % 3]);
      pos.set_this_thread(owner);
      // Sized once, before the first move: the position keeps using each StateInfo after do_move,
      // so the elements must not be moved by a growing vector.
      std::vector<StateInfo> states(plies + 1);
      for (int p = 0; p < plies; ++p) {
        // f runs before the test for an empty move list, so a position without legal moves is
        // visited too. f must leave pos as it found it, because the playout goes on from there.
        f(pos);
        const auto moves = legal_moves(pos);
        if (moves.empty()) break;
        // The break above keeps rand() from being asked for an index into an empty list.
        const Move m = moves[prng.rand(moves.size())];
        pos.do_move(m, states[p], pos.gives_check(m));
      }
    }
  }
  // Runs on from one playout to the next, so games from the same start differ. The tests draw
  // their own numbers from a second generator, which keeps the positions the same however many
  // numbers a callback takes.
  PRNG prng;
  // Borrowed; it has to outlive the playouts.
  Thread* owner;
};

// Copies the moves out as plain Move values, because the list they are generated into ends with
// this function.
template <MOVE_GEN_TYPE T>
std::vector<Move> gen(const Position& pos) {
  GenMoveList<T> ml(pos);
  return std::vector<Move>(ml.begin(), ml.end());
}

// Takes moves until MOVE_NONE. A picker that does not end is cut off at 2001 moves, so the
// comparison in the caller fails instead of the test hanging.
std::vector<Move> drain(MovePicker& mp) {
  std::vector<Move> v;
  for (Move m; (m = mp.next_move()) != MOVE_NONE;) {
    v.push_back(m);
    if (v.size() > 2000) break;  // runaway guard
  }
  return v;
}

// Apart from gen() because this generator also needs the target square; it writes into a caller's
// buffer and returns the end of what it wrote.
std::vector<Move> gen_recaptures(const Position& pos, Square sq) {
  ExtMove buf[MOVE_LIST_CAPACITY];
  ExtMove* end = generate_moves<GEN_RECAPTURES>(pos, buf, sq);
  return std::vector<Move>(buf, end);
}

// Value of the piece taken less the table entry of the piece taking it. It reads the origin
// square, so it is meant for board moves and not for drops.
int capture_score(const Position& pos, Move m) {
  return Eval::CapturePieceValue[pos.piece_on(move_to(m))] - LVATable[pos.piece_on(move_from(m)) & 15];
}

// Compares without regard to order. A set hides repeats, so the sizes are compared as well: got
// {a, b, b} against want {a, b} passes the set comparison but fails on 2 != 3. Repeats in want are
// not noticed.
void expect_same_set(const std::vector<Move>& got, std::vector<Move> want, const Position& pos, const char* what) {
  std::set<uint32_t> g(got.begin(), got.end()), w(want.begin(), want.end());
  std::string dups;
  for (size_t i = 0; i < got.size(); ++i)
    if (std::count(got.begin(), got.begin() + i, got[i])) dups += " " + to_usi_string(got[i]);
  EXPECT_EQ(g.size(), got.size()) << what << ": duplicate moves" << dups << " in " << pos.sfen();
  EXPECT_EQ(g, w) << what << ": " << pos.sfen();
}

// A move of another position, used as a garbage table move or killer.
Move foreign_move(PRNG& prng) {
  // The pool mixes both colours, board moves and drops. A drawn move may happen to be playable,
  // which is why the tests ask pseudo_legal() instead of assuming that it is refused.
  static const Move pool[] = {make_move(Square(40), Square(39), B_GOLD), make_move_drop(ROOK, Square(40), BLACK),
                              make_move_promote(Square(20), Square(19), B_PAWN), make_move_drop(PAWN, Square(4), WHITE),
                              make_move(Square(70), Square(60), W_SILVER)};
  return pool[prng.rand(5)];
}

class MovePickerTest : public SearchFixture {};

// The expected set comes straight from the generators plus a usable table move; the order is then
// checked by sorting each yielded move into a class and requiring that the classes do not
// decrease.
TEST_F(MovePickerTest, MainSequenceYieldsEveryMoveOnceInStageOrder) {
  RandomPositions rp(7, context().threads.main());
  PRNG prng(11);
  Thread* th = context().threads.main();
  int positions = 0, killersReturned = 0;
  rp.each(24, 60, [&](Position& pos) {
    // In check the picker yields evasions instead, which EvasionsAllOnceCapturesFirst covers.
    if (pos.in_check()) return;
    ++positions;
    const auto caps = gen<GEN_CAPTURES_PAWN_PROMO>(pos);
    const auto quiets = gen<GEN_QUIETS_NO_PAWN_PROMO>(pos);
    const auto legal = legal_moves(pos);

    // Random histories make the quiet ordering non-trivial.
    for (Move m : quiets) th->history[move_to(m)][moved_piece_after(m)] = int16_t(int(prng.rand(2001)) - 1000);

    StackFrame sf;
    Search::Stack* ss = sf.root() + 2;
    // One draw in three gives a foreign move, so the picker has to check a killer before yielding
    // it.
    ss->killers[0] = prng.rand(3) ? legal[prng.rand(legal.size())] : foreign_move(prng);
    ss->killers[1] = legal[prng.rand(legal.size())];
    if (ss->killers[1] == ss->killers[0]) ss->killers[1] = MOVE_NONE;  // update_stats keeps them distinct
    // Three in four are legal moves of this position; the rest split evenly between a foreign move
    // and none.
    Move ttMove = prng.rand(4) ? legal[prng.rand(legal.size())] : prng.rand(2) ? foreign_move(prng) : MOVE_NONE;
    const bool ttOk = ttMove && pos.pseudo_legal<false>(ttMove);

    // Depths 1 and 2 lie below the limit of 3 from which all quiet moves must be sorted; 3 and 7
    // lie on and above it.
    for (Depth depth : {1, 2, 3, 7}) {
      MovePicker mp(pos, ttMove, depth, ss);
      const auto got = drain(mp);
      std::vector<Move> want = caps;
      want.insert(want.end(), quiets.begin(), quiets.end());
      // The table move has only to be pseudo-legal, so it is expected even when neither generator
      // lists it.
      if (ttOk && std::find(want.begin(), want.end(), ttMove) == want.end()) want.push_back(ttMove);
      expect_same_set(got, want, pos, "main");
      if (ttOk) {
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got[0], ttMove);
      } else EXPECT_TRUE(std::find(got.begin(), got.end(), ttMove) == got.end() || ttMove == MOVE_NONE);

      // Classes: good captures, quiets (killers first), bad captures.
      std::set<uint32_t> capSet(caps.begin(), caps.end());
      // Start values that let the first move through: every class is above 0 and no capture score
      // exceeds INT32_MAX.
      int lastClass = 0, lastCapScore = INT32_MAX;
      size_t firstQuiet = got.size();
      // A usable table move leads whatever its class, so the order is checked from the move after
      // it.
      for (size_t i = ttOk ? 1 : 0; i < got.size(); ++i) {
        const Move m = got[i];
        // 1 is a capture that does not lose material by exchange, 2 a quiet move, 3 a losing
        // capture. A sequence of table move, two good captures, killer, quiet move and bad capture
        // reads 1, 1, 2, 2, 3.
        int cls = !capSet.count(m) ? 2 : pos.see_ge(m, VALUE_ZERO) ? 1 : 3;
        EXPECT_GE(cls, lastClass) << "stage order broken at " << i << " in " << pos.sfen();
        if (cls == 1) {
          // Equal scores are allowed. Bad captures are checked for their place only, not for their
          // order among themselves.
          EXPECT_LE(capture_score(pos, m), lastCapScore);
          lastCapScore = capture_score(pos, m);
        }
        if (cls == 2) {
          EXPECT_FALSE(is_pawn_promotion(m));
          firstQuiet = std::min(firstQuiet, i);
        }
        lastClass = cls;
      }
      // A killer that is a legal quiet move here leads the quiet moves.
      const Move k0 = ss->killers[0];
      // Each condition rules out a killer that may not lead the quiet moves: one already yielded
      // as the table move, one belonging to the capture stage, or one that cannot be played here.
      if (k0 != ttMove && !capSet.count(k0) && pos.pseudo_legal<false>(k0) && !is_pawn_promotion(k0)) {
        ASSERT_LT(firstQuiet, got.size());
        EXPECT_EQ(got[firstQuiet], k0);
        ++killersReturned;
      }

      // Quiet moves after the killers: sorted by history (depth >= 3), or the
      // positive ones sorted first (shallower).
      std::vector<int> scores;
      // Killers are left out because they come ahead by rank, not by score; bad captures at the
      // tail are left out through capSet.
      for (size_t i = firstQuiet; i < got.size(); ++i) {
        const Move m = got[i];
        if (capSet.count(m) || m == ss->killers[0] || m == ss->killers[1]) continue;
        // History alone stands for the score, since this test fills no other table. Filling
        // another one here would mean adding it to this sum.
        scores.push_back(th->history[move_to(m)][moved_piece_after(m)]);
      }
      // The first score that is not positive ends the sorted part. At depth 1 the scores 900, 40,
      // -5, 0, -300 pass, as 900, 40 descend and nothing positive follows; at depth 3 they fail,
      // because 0 comes after -5.
      const auto pos_end = std::find_if(scores.begin(), scores.end(), [](int s) { return s <= 0; });
      EXPECT_TRUE(std::is_sorted(scores.begin(), pos_end, std::greater<int>()));
      if (depth >= 3) {
        EXPECT_TRUE(std::is_sorted(scores.begin(), scores.end(), std::greater<int>()));
      } else {
        EXPECT_TRUE(std::none_of(pos_end, scores.end(), [](int s) { return s > 0; }));
      }
    }
  });
  // Floors on the counters, so the test cannot pass because the callback returned early nearly
  // everywhere.
  EXPECT_GT(positions, 500);
  EXPECT_GT(killersReturned, 20);
}

TEST_F(MovePickerTest, CaptureKillerAndPawnPromotionKillerComeOnlyAsCaptures) {
  Position pos;
  // Black pawn 2d can promote on 2c; black rook 8h can take the pawn on 8c.
  pos.set("4k4/9/1p7/7P1/9/9/9/1R7/4K4 b - 1");
  pos.set_this_thread(context().threads.main());
  const Move promo = make_move_promote(usi_to_sq('2', 'd'), usi_to_sq('2', 'c'), B_PAWN);
  const Move capture = make_move_promote(usi_to_sq('8', 'h'), usi_to_sq('8', 'c'), B_ROOK);
  ASSERT_TRUE(pos.pseudo_legal<false>(promo));
  ASSERT_TRUE(pos.pseudo_legal<false>(capture));
  StackFrame sf;
  Search::Stack* ss = sf.root() + 2;
  // Both killers are pseudo-legal, so a picker that tested nothing else would yield them a second
  // time in the killer stage.
  ss->killers[0] = promo;
  ss->killers[1] = capture;
  MovePicker mp(pos, MOVE_NONE, 5, ss);
  const auto got = drain(mp);
  EXPECT_EQ(std::count(got.begin(), got.end(), promo), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), capture), 1);
  // Both come from the capture stage, ahead of every quiet move.
  const auto caps = gen<GEN_CAPTURES_PAWN_PROMO>(pos);
  // Holds because White cannot retake on either square: a capture that lost material would come
  // behind the quiet moves.
  for (size_t i = 0; i < caps.size(); ++i) EXPECT_TRUE(std::count(caps.begin(), caps.end(), got[i])) << i;
}

TEST_F(MovePickerTest, EqualCapturesKeepGenerationOrder) {
  Position pos;
  // Two black golds can each take a white pawn: equal scores.
  pos.set("4k4/9/9/3p1p3/3G1G3/9/9/9/4K4 b - 1");
  pos.set_this_thread(context().threads.main());
  const auto caps = gen<GEN_CAPTURES_PAWN_PROMO>(pos);
  ASSERT_EQ(caps.size(), 2u);
  StackFrame sf;
  MovePicker mp(pos, MOVE_NONE, 5, sf.root() + 2);
  // Victims and attackers are alike, so the scores tie. A selection that preferred the later of
  // two equals would swap these moves.
  EXPECT_EQ(mp.next_move(), caps[0]);
  EXPECT_EQ(mp.next_move(), caps[1]);
}

TEST_F(MovePickerTest, DeepQuietMovesComeInTheStableOrderOfTheirScores) {
  // Scores from four values only: long runs of ties, which must keep the
  // generation order through every pass of the sort; and scores spread over
  // the whole range of history plus from-to entries (three passes).
  RandomPositions rp(5, context().threads.main());
  PRNG prng(3);
  Thread* th = context().threads.main();
  int checked = 0;
  bool wide = false;
  rp.each(24, 60, [&](Position& pos) {
    if (pos.in_check()) return;
    const auto quiets = gen<GEN_QUIETS_NO_PAWN_PROMO>(pos);
    if (quiets.size() < 40) return;
    // Flips on each position used, so wide scores and tied scores alternate, starting with wide.
    wide = !wide;
    for (Move m : quiets) {
      if (!wide) {
        th->history[move_to(m)][moved_piece_after(m)] = int16_t(int(prng.rand(4)) * 100);
        // From-to entries written by an earlier wide round stay in place. That does no harm, as
        // the expected scores are read from the same tables.
        continue;
      }
      // rand(20737) gives 0 to 20736, so the entry covers -10368 to 10368. Like pieces moving to
      // one square share an entry and the last write counts, hence the scores are read only after
      // this loop.
      th->history[move_to(m)][moved_piece_after(m)] = int16_t(int(prng.rand(2 * 10368 + 1)) - 10368);
      th->from_to.table[from_to_origin(m)][move_to(m)][pos.side_to_move()] =
          int16_t(int(prng.rand(2 * 10368 + 1)) - 10368);
    }
    std::vector<std::pair<int, Move>> want;
    // The three null rows match the blank StackFrame below; a row set there would have to be
    // passed here too.
    for (Move m : quiets)
      want.push_back({quiet_score(th->history, th->from_to, pos.side_to_move(), m, nullptr, nullptr, nullptr), m});
    // Compares scores alone. Comparing whole pairs would order ties by move and lose the
    // generation order.
    std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    StackFrame sf;  // no killers, no counter move, no follow-up rows
    MovePicker mp(pos, MOVE_NONE, 5, sf.root() + 2);
    const std::set<uint32_t> quietSet(quiets.begin(), quiets.end());
    std::vector<Move> got;
    for (Move m : drain(mp))
      if (quietSet.count(m)) got.push_back(m);
    ASSERT_EQ(got.size(), want.size()) << pos.sfen();
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], want[i].second) << "quiet move " << i << " in " << pos.sfen();
    ++checked;
  });
  EXPECT_GT(checked, 200);
}

// Once the search asks it to skip quiet moves, the picker yields the same
// sequence less the quiet-stage moves that give no check (except the kept
// one), and counts those it passed over before each move it yields.
TEST_F(MovePickerTest, SkippedQuietsAreCountedAndTheRestKeepTheirOrder) {
  RandomPositions rp(17, context().threads.main());
  PRNG prng(23);
  Thread* th = context().threads.main();
  int skippedTotal = 0, quietChecksYielded = 0;
  rp.each(24, 60, [&](Position& pos) {
    if (pos.in_check()) return;
    const auto quiets = gen<GEN_QUIETS_NO_PAWN_PROMO>(pos);
    const auto legal = legal_moves(pos);
    if (quiets.empty()) return;
    for (Move m : quiets) th->history[move_to(m)][moved_piece_after(m)] = int16_t(int(prng.rand(2001)) - 1000);
    const std::set<uint32_t> quietSet(quiets.begin(), quiets.end());

    StackFrame sf;
    Search::Stack* ss = sf.root() + 2;
    ss->killers[0] = legal[prng.rand(legal.size())];
    const Move ttMove = prng.rand(2) ? legal[prng.rand(legal.size())] : MOVE_NONE;
    // The one quiet move the picker is told to yield even though it may give no check.
    const Move keep = quiets[prng.rand(quiets.size())];

    for (Depth depth : {1, 2, 5}) {
      MovePicker full(pos, ttMove, depth, ss);
      const auto all = drain(full);
      // Can equal all.size(): skipping is then requested after the last move and must change
      // nothing.
      const size_t from = prng.rand(all.size() + 1);  // skipping starts after this many moves

      std::vector<Move> want;
      std::vector<int> wantSkips;
      // Moves passed over since the last one yielded; what is left at the end is the expected
      // tail.
      int run = 0;
      for (size_t i = 0; i < all.size(); ++i) {
        const Move m = all[i];
        // The table move and the killer come from earlier stages, so skipping does not touch them
        // even if they are quiet.
        const bool quietStage = quietSet.count(m) && m != ttMove && m != ss->killers[0];
        // With from = 2 and the sequence capture, killer, q1, q2 with check, q3, the picker must
        // yield capture, killer, q2 with counts 0, 0, 1 and a tail of 1.
        if (i >= from && quietStage && m != keep && !pos.gives_check(m)) {
          ++run;
          continue;
        }
        if (i >= from && quietStage && pos.gives_check(m)) ++quietChecksYielded;
        want.push_back(m);
        wantSkips.push_back(run);
        run = 0;
      }
      // The tail is added from the model, because the loop below leaves before adding its own.
      skippedTotal += run;

      MovePicker mp(pos, ttMove, depth, ss);
      std::vector<Move> got;
      std::vector<int> gotSkips;
      int tail = -1;
      // Ends after one move too many if the picker does not stop; tail then stays -1 and want
      // cannot match.
      for (bool skipping = false; got.size() <= all.size();) {
        if (!skipping && got.size() == from) {
          mp.skip_quiets(keep, MOVE_NONE);
          skipping = true;
        }
        const Move m = mp.next_move();
        // Read after every next_move(), the last one included: each count must cover just the
        // moves passed over since the previous call.
        const int n = mp.take_skipped();
        if (m == MOVE_NONE) {
          tail = n;
          break;
        }
        got.push_back(m);
        gotSkips.push_back(n);
        skippedTotal += n;
      }
      ASSERT_EQ(got, want) << "depth " << depth << " from " << from << " in " << pos.sfen();
      EXPECT_EQ(gotSkips, wantSkips) << pos.sfen();
      EXPECT_EQ(tail, run) << pos.sfen();
    }
  });
  EXPECT_GT(skippedTotal, 20000);
  EXPECT_GT(quietChecksYielded, 500);
}

TEST_F(MovePickerTest, EvasionsAllOnceCapturesFirst) {
  RandomPositions rp(99, context().threads.main());
  PRNG prng(5);
  int checks = 0;
  rp.each(60, 80, [&](Position& pos) {
    if (!pos.in_check()) return;
    ++checks;
    const auto ev = gen<GEN_EVASIONS>(pos);
    // The emptiness test comes first, so no index is drawn from an empty list.
    const Move ttMove = ev.empty() || prng.rand(2) ? MOVE_NONE : ev[prng.rand(ev.size())];
    StackFrame sf;
    for (int ctor = 0; ctor < 2; ++ctor) {
      std::vector<Move> got;
      if (ctor == 0) {
        MovePicker mp(pos, ttMove, 4, sf.root() + 2);
        got = drain(mp);
      } else {
        // Low enough for recapture mode out of check, yet in check all evasions are still
        // expected.
        MovePicker mp(pos, ttMove, -7, SQ_11);  // quiescence constructor, any depth
        got = drain(mp);
      }
      expect_same_set(got, ev, pos, "evasions");
      // The table move may be quiet and still lead, so it is stepped over before looking for the
      // run of captures.
      size_t i = ttMove ? 1 : 0;
      if (ttMove) {
        EXPECT_EQ(got[0], ttMove);
      }
      while (i < got.size() && pos.capture(got[i])) ++i;
      for (; i < got.size(); ++i) EXPECT_FALSE(pos.capture(got[i])) << pos.sfen();
    }
  });
  EXPECT_GT(checks, 30);
}

TEST_F(MovePickerTest, QuiescenceSequencesByDepth) {
  RandomPositions rp(3, context().threads.main());
  PRNG prng(17);
  rp.each(12, 60, [&](Position& pos) {
    if (pos.in_check()) return;
    const auto caps = gen<GEN_CAPTURES_PAWN_PROMO>(pos);
    auto checks = gen<GEN_QUIET_CHECKS>(pos);
    // Promotions that give check already come with the captures and would otherwise be expected
    // twice.
    checks.erase(std::remove_if(checks.begin(), checks.end(), is_pawn_promotion), checks.end());
    // Often a square nothing can capture on; the picker must then yield no move at all.
    const Square recap = Square(prng.rand(81));

    std::vector<Move> withChecks = caps;
    for (Move m : checks)
      if (std::find(caps.begin(), caps.end(), m) == caps.end()) withChecks.push_back(m);

    {
      MovePicker mp(pos, MOVE_NONE, 0, recap);
      expect_same_set(drain(mp), withChecks, pos, "qsearch depth 0");
    }
    // Below depth 0 the quiet checks drop out and the captures remain.
    for (Depth d : {-1, -4}) {
      MovePicker mp(pos, MOVE_NONE, d, recap);
      expect_same_set(drain(mp), caps, pos, "qsearch captures");
    }
    {
      const auto recaps = gen_recaptures(pos, recap);
      // The table move is ignored in recapture mode, even when it is a recapture.
      const Move tt = recaps.empty() ? MOVE_NONE : recaps[0];
      // If the table move were yielded first and then generated again, the duplicate check would
      // catch it.
      MovePicker mp(pos, tt, -5, recap);
      expect_same_set(drain(mp), recaps, pos, "recaptures");
    }
  });
}

TEST_F(MovePickerTest, ProbCutReturnsOnlyCapturesBeatingThreshold) {
  RandomPositions rp(21, context().threads.main());
  rp.each(12, 60, [&](Position& pos) {
    if (pos.in_check()) return;
    const auto caps = gen<GEN_CAPTURES_PAWN_PROMO>(pos);
    for (int th : {-200, 0, 300}) {
      std::vector<Move> want;
      // The gain must exceed the threshold: at 300, an exchange worth exactly 300 is left out and
      // one worth 301 is kept.
      for (Move m : caps)
        if (pos.see_ge(m, Value(th + 1))) want.push_back(m);
      // A quiet table move is never offered by probcut.
      const auto quiets = gen<GEN_QUIETS_NO_PAWN_PROMO>(pos);
      const Move tt = quiets.empty() ? MOVE_NONE : quiets[0];
      MovePicker mp(pos, tt, Value(th));
      expect_same_set(drain(mp), want, pos, "probcut");
    }
  });
}

}  // namespace
