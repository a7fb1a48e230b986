/*
 * Allocates the shared transposition table, looks positions up in it and samples how full it is.
 * The cluster count stays a power of two because first_entry() picks a cluster by masking the low
 * key bits, while probe() tells the three slots apart by the top 16. resize() must have succeeded
 * before the first probe(), and must not overlap a search, since it frees the memory probe()
 * returns pointers into.
 */
#include "tt.h"

#include "large_memory.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "misc.h"

TranspositionTable::~TranspositionTable() { LargeMemory::release(table, cluster_count * sizeof(Cluster)); }

bool TranspositionTable::resize(size_t mb_size, size_t threads) {
  // Largest power of two not above the requested bytes / cluster size.
  const uint64_t want = (uint64_t(mb_size) << 20) / sizeof(Cluster);
  // For 100 MB, 3276800 clusters of 32 bytes are wanted and 2097152 are taken, which is 64 MB.
  uint64_t new_count = 1;
  while (new_count * 2 <= want) new_count *= 2;
  if (want == 0) new_count = 0;

  if (new_count == cluster_count) return true;

  const size_t old_bytes = cluster_count * sizeof(Cluster), new_bytes = new_count * sizeof(Cluster);
  auto refuse = [&](size_t available) {
    sync_cout << "info string Hash " << mb_size << " MB refused: " << (available >> 20)
              << " MB of memory available; the transposition table keeps " << size_mb() << " MB" << sync_endl;
    return false;
  };

  // The kernel grants more than it can back and kills the process when the
  // pages are written: judge by the memory there is, counting the old table
  // (fully present, since clear() writes it) as given back.
  const size_t available = LargeMemory::available_bytes();
  if (available != SIZE_MAX && new_bytes > available + old_bytes) return refuse(available + old_bytes);

  // Freed before the new allocation so that the two tables never occupy memory together; from here
  // the old entries are lost, even when the old size is kept.
  LargeMemory::release(table, old_bytes);
  table = nullptr;
  const uint64_t old_count = cluster_count;
  cluster_count = 0;

  void* mem = new_count ? LargeMemory::allocate(new_bytes) : nullptr;
  bool kept = false;
  if (!mem && old_count) {
    mem = LargeMemory::allocate(old_bytes);
    new_count = old_count;
    kept = mem != nullptr;
  }
  if (!mem) {
    sync_cout << "info string Error : Failed to allocate " << mb_size
              << "MB for transposition table. ClusterCount = " << new_count << sync_endl;
    std::exit(1);
  }
  cluster_count = new_count;
  table = static_cast<Cluster*>(mem);
  clear(threads);
  return kept ? refuse(available == SIZE_MAX ? 0 : available + old_bytes) : true;
}

void TranspositionTable::clear(size_t threads) {
  if (table) LargeMemory::fill_zero(table, cluster_count * sizeof(Cluster), threads);
}

TTEntry* TranspositionTable::probe(Key key, bool& found) const {
  assert(cluster_count);
  TTEntry* const tte = first_entry(key);
  const uint16_t key16 = uint16_t(key >> 48);
  const uint8_t generation8 = generation();

  for (int i = 0; i < CLUSTER_SIZE; ++i) {
    if (!tte[i].key16) return found = false, &tte[i];
    if (tte[i].key16 == key16) {
      // A hit takes the current generation and keeps its bound bits, so a position still in use
      // does not age towards replacement.
      tte[i].genBound8 = uint8_t(generation8 | (tte[i].genBound8 & 0x3));
      return found = true, &tte[i];
    }
  }

  // The lowest worth is replaced: depth 10 from two generations ago counts 10 - 16 = -6 and goes
  // before a depth 0 entry of this generation. On a tie the earlier slot goes.
  TTEntry* replace = tte;
  for (int i = 1; i < CLUSTER_SIZE; ++i)
    if (tte[i].worth(generation8) < replace->worth(generation8)) replace = &tte[i];
  return found = false, replace;
}

int TranspositionTable::hashfull() const {
  const uint8_t generation8 = generation();
  int cnt = 0;
  const uint64_t n = cluster_count < 333 ? cluster_count : 333;
  for (uint64_t i = 0; i < n; ++i)
    for (int j = 0; j < CLUSTER_SIZE; ++j)
      // Empty slots never count, even when the generation wraps to 0.
      if (table[i].entry[j].key16 && (table[i].entry[j].genBound8 & 0xFC) == generation8) ++cnt;
  return cnt;
}
