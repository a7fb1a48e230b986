/*
 * Checks the transposition table slot by slot: layout and resizing, hits and misses, the choice of
 * the slot to overwrite, the rule for rewriting an entry, and the fill figure. Keys are built by
 * hand, with the cluster in the low bits and the check value in the top 16, so a test can fill a
 * chosen cluster and compare the pointer probe returns with tt.table. Each fixture test gets a
 * fresh 1 MB table, and entries age only when the test calls new_search.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "tt.h"

namespace {

// Key landing in cluster `index` with check value `check`.
Key make_key(uint64_t index, uint16_t check) { return (uint64_t(check) << 48) | index; }

struct TTTest : ::testing::Test {
  void SetUp() override {
    tt.resize(1);
    tt.clear();
    tt.new_search();  // generation 4: empty slots are never "current"
  }
  // Probe picks the slot and save writes into it, so three new checks put into an empty cluster
  // fill slots 0, 1 and 2 in turn. The tests that expect a certain entry[n] as victim rest on this
  // order.
  void save(Key k, Depth d, Move m = MOVE_NONE, Bound b = BOUND_LOWER, Value v = Value(100)) {
    bool found;
    tt.probe(k, found)->save(k, v, b, d, m, Value(7), tt.generation());
  }
  TranspositionTable tt;
};

TEST(TTLayout, SizesAndAlignment) {
  static_assert(sizeof(TTEntry) == 10);
  static_assert(sizeof(TranspositionTable::Cluster) == 32);
  TranspositionTable tt;
  // At 32 bytes a cluster, 16 MB give 2^24 / 2^5 = 2^19 clusters.
  tt.resize(16);
  EXPECT_EQ(tt.cluster_count, uint64_t(1) << 19);
  // With this alignment no 32-byte cluster straddles a 64-byte boundary.
  EXPECT_EQ(uintptr_t(tt.table) % 64, 0u);
  tt.resize(1);
  EXPECT_EQ(tt.cluster_count, uint64_t(1) << 15);
  tt.resize(3);  // not a power of two: rounds down
  EXPECT_EQ(tt.cluster_count, uint64_t(1) << 16);
}

TEST_F(TTTest, ResizeToSameCountKeepsContents) {
  tt.resize(16);
  const Key k = make_key(5, 0x1234);
  save(k, 8, Move(0x2345));
  TTEntry* before = tt.table[5].entry;
  tt.resize(17);  // still 2^19 clusters
  EXPECT_EQ(tt.table[5].entry, before);
  bool found;
  TTEntry* e = tt.probe(k, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(e->move(), Move(0x2345));
  EXPECT_EQ(e->depth(), 8);
}

// A size beyond the machine's memory is refused: the table keeps its size,
// its memory and its entries.
TEST_F(TTTest, SizeBeyondTheMachineIsRefusedAndTheTableKept) {
  tt.resize(16);
  const Key k = make_key(9, 0x4321);
  save(k, 6, Move(0x0777));
  TTEntry* before = tt.table[9].entry;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(tt.resize(1048576, 2));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(tt.cluster_count, uint64_t(1) << 19);
  EXPECT_EQ(tt.size_mb(), 16u);
  EXPECT_EQ(tt.table[9].entry, before);
  bool found;
  EXPECT_EQ(tt.probe(k, found)->move(), Move(0x0777));
  EXPECT_TRUE(found);
  EXPECT_EQ(out.rfind("info string Hash 1048576 MB refused: ", 0), 0u) << out;
  EXPECT_NE(out.find("; the transposition table keeps 16 MB\n"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

// Clearing on several threads zeroes every slice, the last, shorter one included.
TEST_F(TTTest, ClearOnThreadsZeroesEveryCluster) {
  for (size_t threads : {1, 3, 4, 7}) {
    tt.resize(threads == 7 ? 10 : 16);  // 8 MB: fewer huge pages than threads
    const uint64_t n = tt.cluster_count;
    for (uint64_t i : {uint64_t(0), n / 3, n / 2, n - 1}) save(make_key(i, 0x5555), 4);
    // Three entries take 30 of the 32 bytes, so save never touches the padding. Filling it by hand
    // shows below whether clear reaches the very last byte of the table.
    std::memset(tt.table[n - 1].padding, 0xFF, 2);
    tt.clear(threads);
    for (uint64_t i : {uint64_t(0), n / 3, n / 2, n - 1}) {
      bool found;
      tt.probe(make_key(i, 0x5555), found);
      EXPECT_FALSE(found) << threads << " threads, cluster " << i;
    }
    EXPECT_EQ(tt.table[n - 1].padding[1], 0) << threads << " threads";
  }
}

TEST_F(TTTest, ProbeHitReturnsStoredFields) {
  const Key k = make_key(77, 0xBEEF);
  save(k, 12, Move(0x1111), BOUND_EXACT, Value(-345));
  bool found;
  TTEntry* e = tt.probe(k, found);
  ASSERT_TRUE(found);
  EXPECT_EQ(e->key(), 0xBEEF);
  EXPECT_EQ(e->value(), Value(-345));
  EXPECT_EQ(e->eval(), Value(7));
  EXPECT_EQ(e->bound(), BOUND_EXACT);
  EXPECT_EQ(e->generation(), tt.generation());
  // Another key of the same cluster is not a hit.
  tt.probe(make_key(77, 0xBEEE), found);
  EXPECT_FALSE(found);
}

TEST_F(TTTest, ProbeRefreshesGeneration) {
  const Key k = make_key(9, 0x4242);
  save(k, 5, MOVE_NONE, BOUND_UPPER);
  tt.new_search();
  bool found;
  TTEntry* e = tt.probe(k, found);
  ASSERT_TRUE(found);
  // The hit itself renews the generation, without a save, and must leave the bound as it was.
  EXPECT_EQ(e->generation(), tt.generation());
  EXPECT_EQ(e->bound(), BOUND_UPPER);
}

// A check value of 0 is what an empty slot holds, so such an entry can be saved but never hit.
TEST_F(TTTest, KeyWithZeroTopBitsIsNeverFound) {
  const Key k = make_key(3, 0);
  save(k, 10, Move(0x55));
  // Starts as true so that the test fails if probe leaves the flag unwritten on a miss.
  bool found = true;
  tt.probe(k, found);
  EXPECT_FALSE(found);
}

TEST_F(TTTest, VictimIsShallowestThenFirst) {
  struct Case {
    Depth d[3];
    int victim;
  };
  const Case cases[] = {{{5, 3, 7}, 1}, {{2, 9, 9}, 0}, {{9, 9, 4}, 2}, {{6, 6, 6}, 0}, {{8, 4, 4}, 1}};
  uint64_t index = 100;
  for (const Case& c : cases) {
    for (int i = 0; i < 3; ++i) save(make_key(index, uint16_t(0x100 + i)), c.d[i]);
    bool found;
    TTEntry* e = tt.probe(make_key(index, 0x777), found);
    EXPECT_FALSE(found);
    EXPECT_EQ(e, &tt.table[index].entry[c.victim]) << "depths " << c.d[0] << " " << c.d[1] << " " << c.d[2];
    // A new cluster for each case keeps earlier entries out of the comparison.
    ++index;
  }
}

TEST_F(TTTest, OlderEntryCountsEightPliesPerGeneration) {
  const uint64_t index = 200;
  save(make_key(index, 0xA), 10);  // 10 - 8 = 2 after one generation
  tt.new_search();
  save(make_key(index, 0xB), 3);
  save(make_key(index, 0xC), 20);
  bool found;
  // Worth by slot is now 2, 3 and 20, so the deeper but older entry goes before the fresh one of
  // depth 3.
  TTEntry* e = tt.probe(make_key(index, 0xD), found);
  EXPECT_FALSE(found);
  EXPECT_EQ(e, &tt.table[index].entry[0]);
}

TEST_F(TTTest, GenerationWrapsModulo64) {
  const uint64_t index = 300;
  save(make_key(index, 0xA), 1);
  for (int i = 0; i < 63; ++i) tt.new_search();  // 63 generations old
  save(make_key(index, 0xB), 0);
  save(make_key(index, 0xC), 0);
  bool found;
  // Slot 0 is worth 1 - 63 * 8 = -503 against 0 for the others. The probe misses and nothing is
  // saved, so the cluster stays as it is for the second half.
  EXPECT_EQ(tt.probe(make_key(index, 0xD), found), &tt.table[index].entry[0]);
  tt.new_search();  // 64 generations: same as current again
  save(make_key(index, 0xB), 0);
  save(make_key(index, 0xC), 0);
  // Slot 0 counts as current again with depth 1, so the first of the two depth 0 entries is the
  // victim.
  EXPECT_EQ(tt.probe(make_key(index, 0xD), found), &tt.table[index].entry[1]);
}

TEST_F(TTTest, SaveRule) {
  // Stored: depth 10, lower bound, move 0x300, value 100.
  struct Case {
    const char* what;
    uint16_t check;
    Depth d;
    Bound b;
    Move m;
    // Whether value and depth are replaced; the move follows a rule of its own, since a given move
    // is stored even when the rest is kept.
    bool rewritten;
    Move expected_move;
  };
  const Case cases[] = {
      {"same key, shallower", 0x10, 6, BOUND_LOWER, MOVE_NONE, false, Move(0x300)},
      {"same key, depth above depth8 - 4", 0x10, 7, BOUND_LOWER, MOVE_NONE, true, Move(0x300)},
      {"same key, exact bound", 0x10, 1, BOUND_EXACT, MOVE_NONE, true, Move(0x300)},
      {"same key, shallow with move", 0x10, 1, BOUND_UPPER, Move(0x123), false, Move(0x123)},
      {"other key, no move", 0x11, 1, BOUND_UPPER, MOVE_NONE, true, MOVE_NONE},
      {"static eval entry", 0x10, -6, BOUND_NONE, MOVE_NONE, false, Move(0x300)},
  };
  for (const Case& c : cases) {
    TTEntry e{};
    e.save(make_key(0, 0x10), Value(100), BOUND_LOWER, 10, Move(0x300), Value(5), tt.generation());
    // For the same key and a bound that is not exact, the new depth must exceed 10 - 4 = 6: depth
    // 6 is dropped, 7 is written.
    e.save(make_key(0, c.check), Value(-50), c.b, c.d, c.m, Value(9), tt.generation());
    EXPECT_EQ(e.move(), c.expected_move) << c.what;
    EXPECT_EQ(e.value(), c.rewritten ? Value(-50) : Value(100)) << c.what;
    EXPECT_EQ(e.depth(), c.rewritten ? c.d : 10) << c.what;
    EXPECT_EQ(e.key(), c.check == 0x11 ? 0x11 : 0x10) << c.what;
  }
  // A static evaluation entry replaces a stored depth below -2.
  TTEntry e{};
  e.save(make_key(0, 0x10), VALUE_NONE, BOUND_NONE, -3, MOVE_NONE, Value(5), 0);
  // Here -6 > -3 - 4 = -7 holds, so the entry is rewritten; a stored -2 would give -6 > -6 and be
  // kept.
  e.save(make_key(0, 0x10), VALUE_NONE, BOUND_NONE, -6, MOVE_NONE, Value(6), 0);
  EXPECT_EQ(e.eval(), Value(6));
}

TEST_F(TTTest, Hashfull) {
  EXPECT_EQ(tt.hashfull(), 0);
  // The sample is 333 clusters of 3 slots, hence 999 when full. Checks start at 1 because 0 would
  // read as empty.
  for (uint64_t i = 0; i < 333; ++i)
    for (int j = 0; j < 3; ++j) save(make_key(i, uint16_t(j + 1)), 1);
  EXPECT_EQ(tt.hashfull(), 999);
  save(make_key(333, 1), 1);  // outside the sample
  EXPECT_EQ(tt.hashfull(), 999);
  tt.new_search();
  // Entries of an older generation are still in the table but no longer counted.
  EXPECT_EQ(tt.hashfull(), 0);
  tt.clear();
  EXPECT_EQ(tt.hashfull(), 0);
}

// At generation 0 the zeroed slots carry the current generation, so they must be told apart as
// empty by something else. The fixture has already advanced its generation, hence a table of its
// own here.
TEST(TTHashfull, EmptyTableAtGenerationZeroIsEmpty) {
  TranspositionTable tt;
  tt.resize(1);
  ASSERT_EQ(tt.generation(), 0);
  EXPECT_EQ(tt.hashfull(), 0);
}

}  // namespace
