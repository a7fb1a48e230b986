// "test mate1ply" and "test matenply": the mate detectors over random positions
// or the positions of a file, against the brute-force oracles.
#include "mate_sweep_cmd.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>

#include "mate1ply_sweep.h"
#include "mate_n_ply.h"
#include "parse_int.h"

namespace {

// Calls f(line number, position) for every usable SFEN line of the file; lines that
// are no valid position (or whose side to move is in check) print "none".
template <typename F>
bool for_each_sfen_line(const std::string& name, Position& pos, F f) {
  std::ifstream in(name);
  if (!in) {
    std::cout << "Error! open file failed : " << name << std::endl;
    return false;
  }
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line.compare(0, 5, "sfen ") == 0) line = line.substr(5);
    if (!Position::sfen_error(line).empty()) {
      std::cout << n << " none" << std::endl;
      continue;
    }
    pos.set(line);
    if (pos.in_check()) {
      std::cout << n << " none" << std::endl;
      continue;
    }
    f(n, pos);
  }
  return true;
}

}  // namespace

void test_mate1ply_cmd(Position&, std::istringstream& is) {
  auto pos = std::make_unique<Position>();
  std::string word;
  is >> word;
  MateSweep::Mate1Stats stats;
  if (word == "file") {
    std::string name;
    is >> name;
    const bool ok = for_each_sfen_line(name, *pos, [&](int n, Position& p) {
      std::cout << n << " " << to_usi_string(is_mate_in_1ply(p)) << std::endl;
      stats.add(p);
    });
    if (!ok) return;
  } else {
    int count = 100000;
    if (!word.empty()) count = std::max(1, leading_int(word));
    MateSweep::random_positions(20161107, count, [&](Position& p) { stats.add(p); });
  }
  stats.print(std::cout);
}

void test_matenply_cmd(Position&, std::istringstream& is) {
  auto pos = std::make_unique<Position>();
  MateSweep::MateNStats stats;
  std::string word;
  is >> stats.ply >> word;
  if (stats.ply < 1) stats.ply = 1;
  if (word == "file") {
    std::string name;
    is >> name;
    const bool ok = for_each_sfen_line(name, *pos, [&](int n, Position& p) {
      const Move m = weak_mate_n_ply(p, stats.ply);
      std::cout << n << " " << to_usi_string(m) << std::endl;
      stats.add(p, m);
    });
    if (!ok) return;
  } else {
    int count = 1000;
    if (!word.empty()) count = std::max(1, leading_int(word));
    MateSweep::random_positions(20161107, count, [&](Position& p) { stats.add(p, weak_mate_n_ply(p, stats.ply)); });
  }
  stats.print(std::cout);
}
