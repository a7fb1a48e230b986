/*
 * Stores search results in clusters of three slots. The low bits of a key choose the cluster and
 * its top 16 bits identify the entry within it. probe() hands out a pointer into the table, so
 * resize() and clear() must not run while a search holds one.
 */
#include "tt.h"

#include "large_memory.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <iostream>

TranspositionTable TT;

TranspositionTable::~TranspositionTable() { LargeMemory::release(table, cluster_count * sizeof(Cluster)); }

void TranspositionTable::resize(size_t mb_size) {
  // Largest power of two not above the requested bytes / cluster size.
  const uint64_t want = (uint64_t(mb_size) << 20) / sizeof(Cluster);
  // first_entry() masks the key with cluster_count - 1, which needs a power of two: 100 MB holds
  // 3276800 clusters of 32 bytes, so 2097152 are used.
  uint64_t new_count = 1;
  while (new_count * 2 <= want) new_count *= 2;
  if (want == 0) new_count = 0;

  // An unchanged count keeps the stored entries.
  if (new_count == cluster_count) return;

  LargeMemory::release(table, cluster_count * sizeof(Cluster));
  table = nullptr;
  cluster_count = 0;

  // Zeroed, on huge pages where the kernel has them (fewer TLB misses).
  void* mem = new_count ? LargeMemory::allocate(new_count * sizeof(Cluster)) : nullptr;
  if (!mem) {
    std::cout << "info string Error : Failed to allocate " << mb_size
              << "MB for transposition table. ClusterCount = " << new_count << std::endl;
    std::exit(1);
  }
  cluster_count = new_count;
  table = static_cast<Cluster*>(mem);
}

void TranspositionTable::clear() {
  if (table) LargeMemory::zero(table, cluster_count * sizeof(Cluster));
}

TTEntry* TranspositionTable::probe(Key key, bool& found) const {
  assert(cluster_count);
  TTEntry* const tte = first_entry(key);
  const uint16_t key16 = uint16_t(key >> 48);
  const uint8_t generation8 = generation();

  for (int i = 0; i < CLUSTER_SIZE; ++i) {
    if (!tte[i].key16) return found = false, &tte[i];
    if (tte[i].key16 == key16) {
      // A hit renews the generation and keeps the bound bits, so entries still in use do not age.
      tte[i].genBound8 = uint8_t(generation8 | (tte[i].genBound8 & 0x3));
      return found = true, &tte[i];
    }
  }

  // Lowest worth goes: depth 10 from two generations ago scores 10 - 16 = -6 and loses to a fresh
  // depth 0.
  TTEntry* replace = tte;
  for (int i = 1; i < CLUSTER_SIZE; ++i)
    if (tte[i].worth(generation8) < replace->worth(generation8)) replace = &tte[i];
  return found = false, replace;
}

int TranspositionTable::hashfull() const {
  const uint8_t generation8 = generation();
  int cnt = 0;
  // 333 clusters hold 999 slots, so the plain count reads as permille.
  const uint64_t n = cluster_count < 333 ? cluster_count : 333;
  for (uint64_t i = 0; i < n; ++i)
    for (int j = 0; j < CLUSTER_SIZE; ++j)
      // Empty slots never count, even when the generation wraps to 0.
      if (table[i].entry[j].key16 && (table[i].entry[j].genBound8 & 0xFC) == generation8) ++cnt;
  return cnt;
}
