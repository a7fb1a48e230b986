// Transposition table: shared by every search thread without locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "polled.h"
#include "shogi.h"

// Kind of bound a stored value represents.
enum Bound : int {
  BOUND_NONE = 0,
  BOUND_UPPER = 1,
  BOUND_LOWER = 2,
  BOUND_EXACT = BOUND_UPPER | BOUND_LOWER,
};

// The entries are read and written by all search threads without locks, on
// purpose: a lock or atomic fields would cost more than the rare torn entry,
// which the key check of probe() and the move's pseudo-legality test in the
// search catch (a wrong value at worst misleads one node). Everything that
// touches entry fields during a search is marked TT_UNSYNCHRONISED, which
// keeps the thread sanitizer out of exactly these accesses.
#if defined(__SANITIZE_THREAD__)
#define TT_UNSYNCHRONISED __attribute__((no_sanitize_thread))
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TT_UNSYNCHRONISED __attribute__((no_sanitize("thread")))
#endif
#endif
#ifndef TT_UNSYNCHRONISED
#define TT_UNSYNCHRONISED
#endif

// One slot of the table: 10 bytes.
struct TTEntry {
  TT_UNSYNCHRONISED Move move() const { return Move(move16); }
  TT_UNSYNCHRONISED Value value() const { return Value(value16); }
  TT_UNSYNCHRONISED Value eval() const { return Value(eval16); }
  TT_UNSYNCHRONISED Depth depth() const { return Depth(depth8); }
  TT_UNSYNCHRONISED Bound bound() const { return Bound(genBound8 & 0x3); }
  TT_UNSYNCHRONISED uint8_t generation() const { return uint8_t(genBound8 & 0xFC); }
  TT_UNSYNCHRONISED uint16_t key() const { return key16; }
  // Worth keeping when a slot must be replaced in generation g: the depth,
  // each generation of age counting as 8 plies less.
  TT_UNSYNCHRONISED int worth(uint8_t g) const { return int(depth8) - ((259 + int(g) - int(genBound8)) & 0xFC) * 2; }

  TT_UNSYNCHRONISED void save(Key k, Value v, Bound b, Depth d, Move m, Value ev, uint8_t g) {
    const uint16_t k16 = uint16_t(k >> 48);
    // A move-less save keeps the move of the same position.
    if (m || k16 != key16) move16 = uint16_t(m);
    if (k16 != key16 || d > depth8 - 4 || b == BOUND_EXACT) {
      key16 = k16;
      value16 = int16_t(v);
      eval16 = int16_t(ev);
      genBound8 = uint8_t(g | b);
      depth8 = int8_t(d);
    }
  }

 private:
  friend struct TranspositionTable;
  uint16_t key16;
  uint16_t move16;
  int16_t value16;
  int16_t eval16;
  uint8_t genBound8;
  int8_t depth8;
};
static_assert(sizeof(TTEntry) == 10, "TTEntry is 10 bytes");

struct TranspositionTable {
  static constexpr int CLUSTER_SIZE = 3;

  struct Cluster {
    TTEntry entry[CLUSTER_SIZE];
    uint8_t padding[2];
  };
  static_assert(sizeof(Cluster) == 32, "two clusters per cache line");

  ~TranspositionTable();

  // Returns the entry of key with found = true, or the entry to overwrite.
  TT_UNSYNCHRONISED TTEntry* probe(Key key, bool& found) const;

  // Size in megabytes. A size the machine cannot give is refused with one
  // line and the table keeps its size (false); the process ends only when
  // not even that can be had again. The new table's pages are faulted in on
  // threads threads, so that no search pays for them.
  bool resize(size_t mb_size, size_t threads = 1);
  // Writes zeros over the whole table, split over threads threads.
  void clear(size_t threads = 1);
  size_t size_mb() const { return size_t((cluster_count * sizeof(Cluster)) >> 20); }
  // Occupancy in permille, sampled over the first 333 clusters.
  TT_UNSYNCHRONISED int hashfull() const;

  // The main thread starts a new generation while the slaves already search.
  void new_search() { generation8 = uint8_t(generation8 + 4); }
  uint8_t generation() const { return generation8; }

  TTEntry* first_entry(Key key) const { return &table[size_t(key) & (cluster_count - 1)].entry[0]; }
  uint64_t get_cluster_count() const { return cluster_count; }

  uint64_t cluster_count = 0;
  Cluster* table = nullptr;
  Polled<uint8_t> generation8 = 0;
};
