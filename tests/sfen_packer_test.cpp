// Packed 32-byte positions: bit layout, round trips and corrupt records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "position_test_util.h"
#include "sfen_packer.h"

using namespace PositionTest;

namespace {

struct SfenPack : ::testing::Test {
  static void SetUpTestSuite() { init_tables(); }
};

int bit(const PackedSfen& p, int n) { return (p.data[n >> 3] >> (n & 7)) & 1; }
std::string bits(const PackedSfen& p, int from, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += char('0' + bit(p, from + i));
  return s;
}
std::string without_ply(const std::string& sfen) { return sfen.substr(0, sfen.rfind(' ')); }

TEST_F(SfenPack, BitLayout) {
  struct Case {
    const char* sfen;
    int at;
    const char* expected;
  };
  // Kings on 9h and 9i, so square 0 (1a) is coded first, at bit 15.
  const Case cases[] = {
      {"8+P/9/9/9/9/9/9/k8/K8 b - 1", 15, "10100"},  // promoted black pawn, then an empty 1b
      {"8+p/9/9/9/9/9/9/k8/K8 b - 1", 15, "1011"},
      {"8g/9/9/9/9/9/9/k8/K8 b - 1", 15, "111101"},  // gold: no promotion bit
      {"8+B/9/9/9/9/9/9/k8/K8 b - 1", 15, "11111010"},
      {"9/9/9/9/9/9/9/k8/K8 b Pg 1", 94, "00011101"},  // black pawn, white gold in hand
      {"9/9/9/9/9/9/9/k8/K8 w - 1", 0,
       "1"
       "0000101"
       "1111001"},  // side, 80, 79 lsb first
  };
  for (const auto& c : cases) {
    Position pos;
    pos.set(c.sfen);
    PackedSfen p;
    pos.sfen_pack(p);
    EXPECT_EQ(bits(p, c.at, int(std::strlen(c.expected))), c.expected) << c.sfen;
  }
}

TEST_F(SfenPack, StartposFillsExactly256Bits) {
  Position pos;
  pos.set(SFEN_HIRATE);
  PackedSfen p;
  pos.sfen_pack(p);
  // Square 80 (9i) holds the black lance, coded last: code 1100, promotion 0, colour 0 at bit 255.
  EXPECT_EQ(bits(p, 250, 6), "110000");
  EXPECT_EQ(SfenPacker::unpack(p), "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 0");
  Position back;
  ASSERT_TRUE(back.set_from_packed_sfen(p));
  EXPECT_EQ(back.key(), pos.key());
  EXPECT_EQ(back.game_ply(), 0);
}

// Positions of random games (all 40 pieces always present) survive the round trip.
TEST_F(SfenPack, RoundTripsOfPlayedPositions) {
  PRNG rng(99);
  int checked = 0;
  for (int game = 0; game < 30; ++game) {
    Position pos;
    pos.set(SFEN_HIRATE);
    std::vector<StateInfo> states(300);
    for (int ply = 0; ply < 300; ++ply) {
      const auto moves = legal_moves(pos);
      if (moves.empty()) break;
      pos.do_move(moves[rng.rand(moves.size())], states[ply]);
      PackedSfen p;
      pos.sfen_pack(p);
      EXPECT_EQ(without_ply(SfenPacker::unpack(p)), without_ply(pos.sfen()));
      Position back;
      ASSERT_TRUE(back.set_from_packed_sfen(p)) << pos.sfen();
      EXPECT_EQ(back.sfen(), without_ply(pos.sfen()) + " 0");
      EXPECT_EQ(back.key(), pos.key());
      EXPECT_EQ(back.state()->material, pos.state()->material);
      EXPECT_EQ(sorted_view(back, true), sorted_view(pos, true));
      EXPECT_EQ(sorted_view(back, false), sorted_view(pos, false));
      EXPECT_TRUE(back.pos_is_ok());
      // Packing the unpacked position gives the same bytes.
      PackedSfen p2;
      back.sfen_pack(p2);
      EXPECT_EQ(std::memcmp(p.data, p2.data, 32), 0);
      ++checked;
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(checked, 3000);
}

// Random bytes: the readers stay inside the record and leave a sound position.
TEST_F(SfenPack, CorruptRecordsAreContained) {
  PRNG rng(5);
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    PackedSfen p;
    for (auto& b : p.data) b = uint8_t(rng.rand());
    // Some records stay close to a real one.
    if (i % 2) {
      Position start;
      start.set(SFEN_HIRATE);
      start.sfen_pack(p);
      p.data[rng.rand(32)] ^= uint8_t(1 << rng.rand(8));
    }
    Position pos;
    const bool ok = pos.set_from_packed_sfen(p);
    const std::string text = SfenPacker::unpack(p);
    if (ok) {
      ++accepted;
      EXPECT_EQ(text, pos.sfen()) << i;
    }
    // Whether or not the record was accepted, the position is usable.
    EXPECT_TRUE((pos.pieces(BLACK) & pos.pieces(WHITE)).is_zero());
  }
  EXPECT_GT(accepted, 0);
}

}  // namespace
