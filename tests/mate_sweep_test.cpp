// Soundness and recall of the mate detectors on random positions, against brute force.
#include <gtest/gtest.h>

#include <iostream>

#include "bitboard.h"
#include "mate1ply_sweep.h"
#include "position.h"

namespace {

void init_tables() {
  static bool done = false;
  if (!done) {
    Bitboards::init();
    Position::init();
    done = true;
  }
}

// Every returned move mates; the brute-force recall stays high.
TEST(MateSweep, Mate1PlyIsSoundOnRandomPositions) {
  init_tables();
  MateSweep::Mate1Stats stats;
  std::vector<std::string> unsound;
  MateSweep::random_positions(7, 20000, [&](Position& pos) {
    const uint64_t before = stats.sound;
    const uint64_t ret = stats.returned;
    stats.add(pos);
    if (stats.returned != ret && stats.sound == before && unsound.size() < 10)
      unsound.push_back(pos.sfen() + " " + to_usi_string(pos.mate1ply()));
  });
  stats.print(std::cout);
  for (auto& s : unsound) ADD_FAILURE() << "not a mate: " << s;
  EXPECT_EQ(stats.sound, stats.returned);
  EXPECT_GT(stats.with_mate, 1000u);
}

}  // namespace
