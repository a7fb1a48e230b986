// Self tests of the move generators on random games and fixed positions.
#include "gen_test.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "movegen.h"
#include "parse_int.h"
#include "perft.h"
#include "position.h"
#include "timeman.h"

namespace {

// Drives the move generators through random games and fixed positions and prints what it finds.
// The random tests share random_game, which plays legal moves on the caller's position, hands the
// move list of each ply to a callback and takes the moves back, so the next game starts where this
// one did. The unit test compares a hash key, a move count and perft totals with fixed numbers,
// and the hand test needs no position at all. A position set by one of these commands stays set
// when it ends.
constexpr int MAX_GAME_PLY = 256;

// One random game of up to 256 plies from the current position, taken back afterwards.
// pick(n) chooses the index of the move to play among n legal moves.
template <typename Pick, typename EachPly>
void random_game(Position& pos, std::vector<StateInfo>& states, Pick pick, EachPly each_ply) {
  Move played[MAX_GAME_PLY];
  int ply = 0;
  for (; ply < MAX_GAME_PLY; ++ply) {
    GenMoveList<GEN_LEGAL_ALL> ml(pos);
    // Runs before the empty-list test, so the callback also sees a position without legal moves.
    each_ply(ml);
    if (ml.size() == 0) break;
    Move m = ml[pick(ml.size())];
    played[ply] = m;
    pos.do_move(m, states[ply], pos.gives_check(m));
  }
  while (ply > 0) pos.undo_move(played[--ply]);
}

void random_games(Position& pos, uint64_t loops, uint64_t seed) {
  pos.set(SFEN_HIRATE);
  // One record per ply, reused by each game. The records must outlive the undo loop, so they are
  // held here and not inside the game.
  std::vector<StateInfo> states(MAX_GAME_PLY);
  // Created once per call, so a given seed repeats the same games as long as the generator lists
  // moves in the same order.
  PRNG prng(seed);
  for (uint64_t i = 0; i < loops; ++i) {
    random_game(
        pos, states, [&](size_t n) { return size_t(prng.rand() % n); }, [](const GenMoveList<GEN_LEGAL_ALL>&) {});
    if (i % 1000 == 0) std::cout << '.' << std::flush;
  }
}

}  // namespace

void random_player_cmd(Position& pos, std::istringstream& is) {
  uint64_t loops = read_count(is, 100000000);
  std::cout << "Random Player test , loop_max = " << loops << std::endl;
  random_games(pos, loops, 20160101);
  std::cout << "finished." << std::endl;
}

void random_player_bench_cmd(Position& pos, std::istringstream& is) {
  uint64_t loops = read_count(is, 50000);
  std::cout << "Random Player bench test , loop_max = " << loops << std::endl;
  int64_t start = now_ms();
  random_games(pos, loops, 20160123);
  int64_t elapsed = std::max<int64_t>(now_ms() - start, 1);  // avoid a division by zero
  // 50000 games in 2500 ms give 50000 * 1000 / 2500 = 20000 games per second.
  std::cout << std::endl << "bench done , " << double(loops) * 1000 / double(elapsed) << " games/second " << std::endl;
}

void test_genchecks(Position& pos, std::istringstream& is) {
  uint64_t loops = read_count(is, 100000000);
  std::cout << "Generate Checks test , loop_max = " << loops << std::endl;
  std::vector<StateInfo> states(MAX_GAME_PLY);
  // Compares in both directions: a legal move that gives check must be in the generated list, and
  // a generated move must give check. pos is captured by reference, so the lambda sees the
  // position of the current ply.
  auto check_ply = [&](const GenMoveList<GEN_LEGAL_ALL>& legal) {
    GenMoveList<GEN_CHECKS_ALL> checks(pos);
    for (const ExtMove& m : legal) {
      if (!pos.gives_check(m.move)) continue;
      bool found = false;
      for (const ExtMove& c : checks) found |= c.move == m.move;
      if (!found) std::cout << std::endl << pos << "not found : move = " << m.move << std::endl;
    }
    for (const ExtMove& c : checks)
      if (!pos.gives_check(c.move)) std::cout << std::endl << pos << "not checks : move = " << c.move << std::endl;
  };
  // No pos.set here, unlike random_games: the games start from the position the caller has set up.
  for (uint64_t i = 0; i < loops; ++i) {
    random_game(
        pos, states, [](size_t n) { return size_t(std::rand()) % n; }, check_ply);
    if (i % 1000 == 0) std::cout << '.' << std::flush;
  }
  std::cout << "finished." << std::endl;
}

// "test cm" is kept for the scripts that run it: it reads the depth and
// reports, and searches nothing.
void cooperation_mate_cmd(Position&, std::istringstream& is) {
  int depth = 5;
  std::string t;
  // Digits only, fewer than nine.
  if (is >> t && t.size() < 9) {
    // At most eight digits always fit an int. A longer word is not parsed and leaves the depth at
    // 5.
    std::istringstream word(t);
    depth = int(read_count(word, uint64_t(depth)));
  }
  std::cout << "Cooperation Mate test , depth = " << depth << std::endl;
  std::cout << "finished." << std::endl;
}

void test_hand(Position&, std::istringstream&) {
  std::cout << "Test Hand start : is_superior()" << std::endl;
  // Bit b of the mask puts one piece of kind b + 1 in the hand, so the 128 masks cover each mix of
  // zero or one of seven kinds.
  auto make_hand = [](int mask) {
    Hand h = HAND_ZERO;
    for (int b = 0; b < 7; ++b)
      if (mask & (1 << b)) add_hand(h, Piece(b + 1));
    return h;
  };
  for (int i = 0; i < 128; ++i)
    for (int j = 0; j < 128; ++j) {
      Hand a = make_hand(i), b = make_hand(j);
      // j & ~i keeps the kinds that b has and a lacks. For i = 5, j = 4 gives 0, so a should rank
      // as equal or superior; j = 6 gives 2, so it should not.
      bool expect = (j & ~i) == 0;
      if (hand_is_equal_or_superior(a, b) != expect) std::cout << "error " << a << " & " << b << std::endl;
    }
  std::cout << "Test Hand end." << std::endl;
}

void unit_test(Position& pos, std::istringstream&) {
  bool all_ok = true;
  auto result = [&](bool ok) {
    std::cout << (ok ? "..success" : "..failed") << std::endl;
    // An earlier failure sticks, while the later steps still run.
    all_ok &= ok;
  };
  std::cout << "UnitTest start" << std::endl;

  std::cout << "> various function ";
  {
    bool ok = true;
    for (int pc = 0; pc < PIECE_NB; ++pc) {
      Piece k = type_of(Piece(pc));
      // The ranging kinds are spelled out as a reference independent of has_long_effect; type_of
      // drops the colour, so one list serves both sides.
      bool ranging = k == LANCE || k == BISHOP || k == ROOK || k == HORSE || k == DRAGON;
      ok &= ranging == has_long_effect(Piece(pc));
    }
    result(ok);
  }

  std::cout << "> hash key check ";
  pos.set(SFEN_HIRATE);
  result(pos.key() == 0x75a12070b8bd438aULL);

  {
    const std::string sfen = "R8/2K1S1SSk/4B4/9/9/9/9/9/1L1L1L3 b RBGSNLP3g3n17p 1";
    pos.set(sfen);
    GenMoveList<GEN_LEGAL_ALL> ml(pos);
    std::cout << "> genmove sfen = " << sfen << " , moves = " << ml.size();
    result(ml.size() == 593);
  }

  std::cout << "> perft depth 6 ";
  {
    pos.set(SFEN_HIRATE);
    PerftSolverResult total;
    // Two records, because the first is still in use while the second move is on the board.
    StateInfo s1, s2;
    GenMoveList<GEN_LEGAL_ALL> root(pos);
    for (const ExtMove& m1 : root) {
      std::cout << '.' << std::flush;
      pos.do_move(m1.move, s1, pos.gives_check(m1.move));
      for (const ExtMove& m2 : GenMoveList<GEN_LEGAL_ALL>(pos)) {
        pos.do_move(m2.move, s2, pos.gives_check(m2.move));
        // Two plies are played here and four inside Perft, six in total. Walking the root here
        // allows a progress dot per root move.
        total += PerftSolver::Perft<false>(pos, 4);
        pos.undo_move(m2.move);
      }
      pos.undo_move(m1.move);
    }
    result(root.size() > 0 && total.nodes == 547581517 && total.captures == 3387051 && total.checks == 1730177 &&
           total.checkmates == 0);
  }

  std::cout << "> random player 100000 ";
  random_games(pos, 100000, 20160101);
  result(true);

  std::cout << "UnitTest end : " << (all_ok ? "success" : "failed") << std::endl;
}

void generate_moves_cmd(Position& pos) {
  std::cout << "Generate Moves Test.." << std::endl;
  ExtMove buf[MOVE_LIST_CAPACITY];
  // No move is made during the timing, so the check state holds for the whole loop and selects the
  // generator once.
  const bool check = pos.in_check();
  auto gen = [&]() {
    return check ? generate_moves<GEN_EVASIONS>(pos, buf) : generate_moves<GEN_NON_EVASIONS>(pos, buf);
  };
  int64_t start = now_ms();
  for (int i = 0; i < 30000000; ++i) {
    ExtMove* last = gen();
    // keep the call from being optimised away
    asm volatile("" : : "r"(last) : "memory");
  }
  int64_t elapsed = std::max<int64_t>(now_ms() - start, 1);
  std::cout << pos;
  ExtMove* last = gen();
  for (ExtMove* m = buf; m != last; ++m) std::cout << m->move << ' ';
  // The constant is 30000000 calls times 1000 ms: an elapsed time of 6000 ms gives 5000000 per
  // second.
  std::cout << std::endl << 30000000000LL / elapsed << " times per second." << std::endl;
}
