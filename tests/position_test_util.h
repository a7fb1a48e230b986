// Shared helpers of the position tests: one-time table set-up, random edits of
// SFEN text and a full consistency check of a position against a fresh set-up.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bitboard.h"
#include "evaluate_material.h"
#include "movegen.h"
#include "position.h"
#include "startup.h"
#include "usi.h"

namespace PositionTest {

inline void init_tables() {
  static bool done = false;
  if (done) return;
  USI::init_tables();
  done = true;
}

// Runs the arguments of a USI "position" command of engine on pos; returns
// what it printed.
inline std::string position_cmd_output(USI::Engine& engine, Position& pos, const std::string& args) {
  std::istringstream is(args);
  std::ostringstream out;
  std::streambuf* old = std::cout.rdbuf(out.rdbuf());
  position_cmd(engine, pos, is);
  std::cout.rdbuf(old);
  return out.str();
}

// Legal moves, every non-promotion included.
inline std::vector<Move> legal_moves(const Position& pos) {
  GenMoveList<GEN_LEGAL_ALL> ml(pos);
  return std::vector<Move>(ml.begin(), ml.end());
}

// Characters the SFEN fuzzers insert: every field's alphabet plus a few strays.
inline const std::string SFEN_FUZZ_ALPHABET = "0123456789/+ plnsgbrkPLNSGBRKw-bx\t";

// One random edit at a random place of s: kind 0 replaces a character, 1
// inserts one, 2 erases one, anything else cuts the text there.
inline void edit_sfen(std::string& s, int kind, PRNG& rng) {
  const size_t at = rng.rand(s.size());
  const char ch = SFEN_FUZZ_ALPHABET[rng.rand(SFEN_FUZZ_ALPHABET.size())];
  if (kind == 0) s[at] = ch;
  else if (kind == 1) s.insert(s.begin() + at, ch);
  else if (kind == 2) s.erase(at, 1);
  else s = s.substr(0, at);
}

// Sorted feature views, independent of piece numbering.
inline std::vector<int> sorted_view(const Position& pos, bool black) {
  const auto* l = pos.eval_list();
  std::vector<int> v(black ? l->black_view : l->white_view, (black ? l->black_view : l->white_view) + PIECE_NUMBER_NB);
  std::sort(v.begin(), v.end());
  return v;
}

// The incrementally kept state equals the state of a position set from scratch.
inline void expect_matches_fresh(const Position& pos, const std::string& where) {
  Position fresh;
  fresh.set(pos.sfen());
  EXPECT_EQ(pos.board_key(), fresh.board_key()) << where;
  EXPECT_EQ(pos.hand_key(), fresh.hand_key()) << where;
  EXPECT_EQ(pos.board_key() & 1, pos.side_to_move() == WHITE ? 1u : 0u) << where;
  EXPECT_EQ(pos.checkers(), fresh.checkers()) << where;
  for (Color c : {BLACK, WHITE}) {
    EXPECT_EQ(pos.blockers_for_king(c), fresh.blockers_for_king(c)) << where;
    EXPECT_EQ(pos.pinners_for_king(c), fresh.pinners_for_king(c)) << where;
  }
  for (int k = 0; k < 16; ++k) EXPECT_EQ(pos.check_squares(Piece(k)), fresh.check_squares(Piece(k))) << where;
  EXPECT_EQ(pos.state()->material, Eval::material(pos)) << where;
  EXPECT_EQ(pos.state()->hand, pos.hand_of(pos.side_to_move())) << where;
  EXPECT_EQ(sorted_view(pos, true), sorted_view(fresh, true)) << where;
  EXPECT_EQ(sorted_view(pos, false), sorted_view(fresh, false)) << where;
  // Every held feature is indexed to its holder (unused numbers hold BP_ZERO).
  const auto* l = pos.eval_list();
  for (int n = 0; n < PIECE_NUMBER_NB; ++n)
    if (l->black_view[n] != Eval::BP_ZERO) {
      EXPECT_EQ(l->number_of[l->black_view[n]], n) << where;
    }
  EXPECT_TRUE(pos.pos_is_ok()) << where;
}

}  // namespace PositionTest
