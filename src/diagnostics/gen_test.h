// Console self tests of move generation and move making, and the "s"
// generation speed command.
#pragma once

#include <sstream>

struct Position;

// "test unit": hash key, 593-move position, perft 6, random games.
void unit_test(Position& pos, std::istringstream& is);
// "test rp [loops]": random games from the initial position.
void random_player_cmd(Position& pos, std::istringstream& is);
// "test rpbench [loops]": timed random games.
void random_player_bench_cmd(Position& pos, std::istringstream& is);
// "test checks [loops]": checking-move generator against the legal moves.
void test_genchecks(Position& pos, std::istringstream& is);
// "test cm [depth]": header and "finished." only.
void cooperation_mate_cmd(Position& pos, std::istringstream& is);
// "test hand": exhaustive hand comparison test.
void test_hand(Position& pos, std::istringstream& is);

// "s": generation speed and the move list of the current position.
void generate_moves_cmd(Position& pos);
