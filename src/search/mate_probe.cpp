/*
 * Runs one mate search at a time on a background thread: start() launches it on a copy of the
 * root, and finish() raises the stop flag, joins, and only then reads the result, which therefore
 * needs no lock.
 */
#include "mate_probe.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "mate_dfpn.h"

namespace MateProbe {
namespace {

// Proofs hold in every later position: the table is kept from move to move.
constexpr size_t TABLE_MB = 256;
constexpr int MAX_PLY = 255;

struct Probe {
  std::thread thread;
  std::atomic<bool> stop{false};
  MateDfpn::Table table;
  MateDfpn::Result result;
};

Probe& probe() {
  static Probe p;
  return p;
}

}  // namespace

void start(const Position& root, int max_ply) {
  Probe& p = probe();
  // An earlier probe is joined before its table, flag and result are reused; assigning over a
  // joinable std::thread would terminate.
  if (p.thread.joinable()) p.thread.join();
  p.table.resize(TABLE_MB);
  p.stop = false;
  p.result = {};
  MateDfpn::Limits limits;
  limits.max_ply = std::clamp(max_ply, 0, MAX_PLY);
  limits.stop = &p.stop;
  p.thread =
      std::thread([&p, pos = Position(root), limits]() mutable { p.result = MateDfpn::solve(pos, p.table, limits); });
}

bool finish(std::vector<Move>& line) {
  Probe& p = probe();
  if (!p.thread.joinable()) return false;
  p.stop = true;
  p.thread.join();
  if (p.result.outcome != MateDfpn::Outcome::Mate || p.result.line.empty()) return false;
  line = p.result.line;
  return true;
}

}  // namespace MateProbe
