// Training records: the 52-byte layout, and "gensfen" through the engine
// writing records whose positions and moves check out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "learner.h"
#include "search_test_util.h"
#include "usi_process.h"
#include "test_positions.h"

namespace {

namespace fs = std::filesystem;
using Learner::PackedSfenValue;

// Reads whole records only: a partial one at the end fails the read and is dropped, and a file
// that can't be opened gives an empty vector. Callers that care about stray bytes must check the
// file size too.
std::vector<PackedSfenValue> read_records(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<PackedSfenValue> v;
  PackedSfenValue p;
  while (f.read(reinterpret_cast<char*>(&p), sizeof(p))) v.push_back(p);
  return v;
}

// Cuts at the last space, so "... b - 1" becomes "... b -".
std::string without_ply(const std::string& sfen) { return sfen.substr(0, sfen.rfind(' ')); }

TEST(LearnRecord, LayoutAndRoundTripThroughAFile) {
  SearchTest::init_once();
  EXPECT_EQ(sizeof(PackedSfenValue), 52u);
  const char* const sfens[] = {
      "lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1",
      TestPositions::MATSURI_SFEN,
  };
  const UsiTest::ScratchDir scratch;
  const std::string path = scratch.path + "/r.bin";
  std::vector<PackedSfenValue> written;
  {
    std::ofstream f(path, std::ios::binary);
    for (const char* s : sfens) {
      Position pos;
      pos.set(s);
      // The zeros matter: pv[2] and pv[3] are never set below and are expected to read back as
      // empty.
      PackedSfenValue r{};
      pos.sfen_pack(r.sfen);
      // A negative score also tests the sign: as 16 bits it is 0xFB2E, stored as 2E FB.
      r.score = -1234;
      r.game_info = 0xBEEF;
      const GenMoveList<GEN_LEGAL> ml(pos);
      // The first and the last generated move; both positions must have at least one legal move.
      r.pv[0] = ml[0];
      r.pv[1] = ml[ml.size() - 1];
      f.write(reinterpret_cast<const char*>(&r), sizeof(r));
      written.push_back(r);
    }
  }
  // Two records of 52 bytes. The writing stream was closed at the end of its block, so its buffer
  // has reached the file.
  EXPECT_EQ(fs::file_size(path), 104u);

  // Little-endian fields at their offsets.
  std::ifstream f(path, std::ios::binary);
  unsigned char bytes[52];
  f.read(reinterpret_cast<char*>(bytes), 52);
  EXPECT_EQ(bytes[32] | bytes[33] << 8, uint16_t(int16_t(-1234)));
  // pv starts at offset 36 with 4 bytes a move, which puts pv[3] at 48. The top byte is widened
  // before the shift because a value of 128 or more would not fit an int after moving up 24 bits.
  EXPECT_EQ(uint32_t(bytes[36] | bytes[37] << 8 | bytes[38] << 16 | uint32_t(bytes[39]) << 24),
            uint32_t(written[0].pv[0]));
  EXPECT_EQ(uint32_t(bytes[48]), 0u);  // pv[3] is empty

  const auto back = read_records(path);
  ASSERT_EQ(back.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(std::memcmp(&back[i], &written[i], 52), 0);
    Position pos;
    pos.set_this_thread(SearchSetup::context().threads.main());
    ASSERT_TRUE(Learner::set_position(pos, back[i]));
    Position orig;
    orig.set(sfens[i]);
    // The move number is cut from both sides, so the comparison covers the board, the side to move
    // and the hands.
    EXPECT_EQ(without_ply(pos.sfen()), without_ply(orig.sfen()));
    EXPECT_TRUE(Learner::is_valid_move(pos, back[i].pv[0]));
    EXPECT_TRUE(Learner::is_valid_move(pos, back[i].pv[1]));
  }
  fs::remove_all(fs::path(path).parent_path());
}

TEST(LearnRecord, UnusableRecordsAreRefused) {
  SearchTest::init_once();
  Position pos;
  pos.set_this_thread(SearchSetup::context().threads.main());
  PackedSfenValue r;
  std::memset(&r, 0xFF, sizeof(r));  // king squares out of range
  EXPECT_FALSE(Learner::set_position(pos, r));

  // White to move is in check by the pawn on 5c; with Black to move the
  // white king could be taken.
  Position p;
  p.set("lnsg1gsnl/1r2k2b1/ppppPpppp/9/9/9/PPPP1PPPP/1B5R1/LNSGKGSNL w p 1");
  ASSERT_TRUE(p.in_check());
  // Only the packed position is replaced. Score and moves keep their 0xFF bytes, so the acceptance
  // below also shows that set_position doesn't refuse a record for those.
  p.sfen_pack(r.sfen);
  PackedSfenValue flipped = r;
  // Both records hold the same board, so the different verdicts come from the side to move alone.
  flipped.sfen.data[0] ^= 1;  // side to move is bit 0
  EXPECT_TRUE(Learner::set_position(pos, r));
  EXPECT_FALSE(Learner::set_position(pos, flipped));

  EXPECT_FALSE(Learner::is_valid_move(pos, MOVE_NONE));
  EXPECT_FALSE(Learner::is_valid_move(pos, Move(0xFFFFFFFFu)));
}

// Training generation through the engine: two runs appending to one file.
TEST(LearnGensfen, RecordsHoldLegalPositionsAndLines) {
  const std::string engine = ENGINE_BINARY;
  // The evaluation directory is looked for next to the engine binary: "/b/engine" gives "/b/eval".
  // Without its tables the test is skipped.
  const std::string eval_dir = engine.substr(0, engine.rfind('/')) + "/eval";
  if (!fs::exists(eval_dir + "/KPP_synthesized.bin")) GTEST_SKIP() << "no default evaluation directory";
  SearchTest::init_once();

  const UsiTest::ScratchDir dir_scratch;

  const std::string dir = dir_scratch.path;
  // The engine works in the scratch directory, so the relative file names land there. The second
  // run appends to the first one's file; the third repeats the second's settings into another
  // file, for the comparison at the end.
  const auto r = UsiTest::run_engine("setoption name Threads value 3\nsetoption name EvalDir value " + eval_dir +
                                         "\nsetoption name BookFile value no_book"
                                         "\ngensfen depth 2 loop 300 eval_limit 600 file out.bin"
                                         "\ngensfen depth 1 loop 100 file out.bin"
                                         "\ngensfen depth 1 loop 100 file again.bin\nquit\n",
                                     "", dir);
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_TRUE(UsiTest::has_line(r,
                                "gen_sfen : search_depth = 2 , loop_max = 300 , eval_limit = 600 , thread_num (set "
                                "by USI setoption) = 3 , book_moves (set by USI setoption) = 16 , filename = out.bin"))
      << r.out;
  EXPECT_EQ(UsiTest::count_lines(r, "gen_sfen finished."), 3) << r.out;

  // The writer's closing line of each run: the records of that run.
  std::vector<uint64_t> counts;
  // stoull reads the number at the start of the line and stops at the first character that isn't a
  // digit.
  for (const auto& l : r.lines)
    if (l.find(" sfens , at ") != std::string::npos) counts.push_back(std::stoull(l));
  ASSERT_EQ(counts.size(), 3u) << r.out;
  const auto records = read_records(dir + "/out.bin");
  // read_records drops a partial record, so only the file size can show one.
  EXPECT_EQ(fs::file_size(dir + "/out.bin"), records.size() * 52);
  ASSERT_EQ(records.size(), counts[0] + counts[1]);
  // Nearly every searched position has a line as long as the depth.
  EXPECT_GT(counts[0], 200u);
  EXPECT_LE(counts[0], 300u);
  EXPECT_GT(counts[1], 50u);
  EXPECT_LE(counts[1], 100u);

  Position pos;
  pos.set_this_thread(SearchSetup::context().threads.main());
  for (size_t i = 0; i < records.size(); ++i) {
    const PackedSfenValue& ps = records[i];
    // Records lie in the order of the runs, so the index tells which depth and score limit apply.
    const bool first_run = i < counts[0];
    ASSERT_TRUE(Learner::set_position(pos, ps)) << i;
    EXPECT_FALSE(is_mated(pos)) << i;
    EXPECT_LT(std::abs(ps.score), first_run ? 600 : 2000) << i;
    // At least depth moves, zeros after the end, each move legal in turn.
    const size_t depth = first_run ? 2 : 1;
    // One StateInfo for each move of a line, since the position keeps using them after do_move.
    StateInfo st[4];
    size_t n = 0;
    for (; n < 4 && ps.pv[n] != MOVE_NONE; ++n) {
      // An assertion, because do_move below must not be given a move that isn't legal here.
      ASSERT_TRUE(Learner::is_valid_move(pos, ps.pv[n])) << i << " move " << n;
      // The generator agrees with the validator.
      const auto legal = SearchTest::legal_moves(pos);
      ASSERT_NE(std::find(legal.begin(), legal.end(), ps.pv[n]), legal.end()) << i << " move " << n;
      pos.do_move(ps.pv[n], st[n]);
    }
    EXPECT_GE(n, depth) << i;
    // After the first empty move the rest must be empty too, so no leftover moves hide behind the
    // end.
    for (size_t k = n; k < 4; ++k) EXPECT_EQ(ps.pv[k], MOVE_NONE) << i;
  }

  // Every run draws its games from a fresh seed.
  const auto again = read_records(dir + "/again.bin");
  ASSERT_EQ(again.size(), counts[2]);
  // Turns records into sorted 52-byte strings. Three threads write in no fixed order, so without
  // sorting a mere change of order would pass for different games.
  auto bytes = [](std::vector<PackedSfenValue>::const_iterator b, std::vector<PackedSfenValue>::const_iterator e) {
    std::vector<std::string> v;
    for (; b != e; ++b) v.emplace_back(reinterpret_cast<const char*>(&*b), 52);
    std::sort(v.begin(), v.end());
    return v;
  };
  // The second run's records start at counts[0]; they are the ones made with the same settings as
  // again.bin.
  EXPECT_NE(bytes(again.begin(), again.end()), bytes(records.begin() + counts[0], records.end()));
  fs::remove_all(dir);
}

// A seed makes a one-thread run repeatable in a fresh engine, so a shard of a
// round can be made again; another seed plays other games.
TEST(LearnGensfen, SeedRepeatsOneThreadRun) {
  const std::string engine = ENGINE_BINARY;
  const std::string eval_dir = engine.substr(0, engine.rfind('/')) + "/eval_zero";
  if (!fs::exists(eval_dir + "/KPP_synthesized.bin")) GTEST_SKIP() << "no zero evaluation directory";
  const UsiTest::ScratchDir dir;
  // Starts a new engine for each call, so nothing carries over from one run to the next, and
  // returns the file's raw bytes.
  auto run = [&](const std::string& seed, const std::string& file) {
    const auto r = UsiTest::run_engine("setoption name Threads value 1\nsetoption name EvalDir value " + eval_dir +
                                           "\nsetoption name BookFile value no_book\ngensfen depth 2 loop 300 seed " +
                                           seed + " file " + file + "\nquit\n",
                                       "", dir.path);
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_TRUE(UsiTest::has_line(r, "seed " + seed)) << r.out;
    std::ifstream in(dir.path + "/" + file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // The third seed is 2^64 - 1, the largest 64-bit value, so the check of the echoed seed also
  // covers the top of the range.
  const std::string a = run("7", "a.bin"), b = run("7", "b.bin"), c = run("18446744073709551615", "c.bin");
  // More than 250 records from a loop of 300. Without this, two empty files would count as a
  // repeated run.
  ASSERT_GT(a.size(), 52u * 250);
  EXPECT_EQ(a.size() % 52, 0u);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

}  // namespace
