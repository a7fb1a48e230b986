// Mate solver by depth-first proof-number search over checks and evasions.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "position.h"

namespace MateDfpn {

enum class Outcome {
  Mate,               // line holds the mating line
  NoMate,             // proved: the side to move cannot mate by checks
  NoMateWithinLimit,  // no mate within max_ply; a longer one is not excluded
  Unknown             // stopped, out of time or out of nodes
};

struct Limits {
  int max_ply = 511;       // longest line considered, in plies
  uint64_t max_nodes = 0;  // 0: no limit
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  const std::atomic<bool>* stop = nullptr;  // polled with the clock
  // After the proof the line is lengthened towards the defender's longest
  // resistance, until line_deadline (or the deadline, or stop) at the latest.
  bool longest_line = true;
  std::chrono::steady_clock::time_point line_deadline = std::chrono::steady_clock::time_point::max();
};

struct Result {
  Outcome outcome = Outcome::Unknown;
  std::vector<Move> line;  // attacker's checks and defender's replies, mate at the end
  uint64_t nodes = 0;
};

// A disproof may rest on repetitions: it assumed that reaching these
// positions (all above the node on the line it was found on) is no mate.
// It holds wherever all of them are above the node again.
constexpr int MAX_DEPS = 3;

// One table entry: proof and disproof numbers of a position and what proved it.
struct Entry {
  Key key;  // board part of the position key
  uint32_t pn, dn;
  Move move;       // OR node: the proving check
  uint16_t len;    // proved: plies to mate found for this node
  uint16_t depth;  // ply where it was last stored (replacement)
  uint32_t work;   // nodes spent below it (replacement)
  uint32_t ndeps;  // disproofs: how many of deps are used
  Key deps[MAX_DEPS];
  Hand hand;  // the attacker's hand
  uint32_t pad;
};
static_assert(sizeof(Entry) == 64, "one entry per cache line");

class Table {
 public:
  void resize(size_t mb);
  void clear();
  size_t size_mb() const { return mb_; }
  // The entry of the board with the attacker holding hand, or a proof with
  // less in hand, or a disproof with more in hand (the defender's hand is
  // what the attacker does not hold): settled entries first.
  const Entry* probe(Key board, Hand hand) const;
  // The entry with exactly this hand and every settled one that decides it by the hands.
  struct Probe {
    const Entry* exact = nullptr;
    const Entry* proof = nullptr;
    const Entry* disproof = nullptr;
  };
  Probe probe_all(Key board, Hand hand) const;
  // Starts loading the cluster of a board that is about to be probed.
  void prefetch(Key board) const {
    const char* k = reinterpret_cast<const char*>(&keys_[first_of(board)]);
    for (size_t i = 0; i < CLUSTER * sizeof(Key); i += 64) __builtin_prefetch(k + i);
  }
  // The entry for board and hand: the one of actual (the node's own hand) while
  // unsettled, else the cheapest of its cluster.
  Entry* store(Key board, Hand hand, Hand actual, uint32_t work);

 private:
  static constexpr size_t CLUSTER = 16;
  size_t first_of(Key board) const { return size_t((uint64_t(uint32_t(board >> 32)) * clusters_) >> 32) * CLUSTER; }
  std::vector<Entry> entries_;
  std::vector<Key> keys_;        // the entries' keys, scanned apart from them
  std::vector<uint32_t> works_;  // and their work, for the replacement
  size_t clusters_ = 0;
  size_t mb_ = 0;
};

// Solves pos for its side to move. pos is restored on return. The table keeps
// its contents between calls (clear it for a new problem when wanted).
Result solve(Position& pos, Table& table, const Limits& limits);

// A sound mating line of pos lengthened as solve lengthens its own: the
// defender's longest resistance against the attacker's shortest mate, as far
// as limits allow. An unsound line is returned as it is.
std::vector<Move> refine_line(Position& pos, Table& table, const Limits& limits, const std::vector<Move>& line);

// True when line, played from pos, is a sound mate: every attacker move legal
// and a check, every reply legal, no legal reply at the end, no mating pawn drop.
bool verify_line(const Position& pos, const std::vector<Move>& line);

}  // namespace MateDfpn
