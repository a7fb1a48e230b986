// Soundness and recall of the mate detectors on random positions, against brute force.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "bitboard.h"
#include "mate1ply_sweep.h"
#include "mate_sweep_cmd.h"
#include "mate_n_ply.h"
#include "mate_test_util.h"
#include "position.h"
#include "temp_dir.h"

namespace {

using MateTest::init_tables;

// Every returned move mates; the brute-force recall stays high.
TEST(MateSweep, Mate1PlyIsSoundOnRandomPositions) {
  init_tables();
  MateSweep::Mate1Stats stats;
  std::vector<std::string> unsound;
  MateSweep::random_positions(7, 100000, [&](Position& pos) {
    const uint64_t before = stats.sound;
    const uint64_t ret = stats.returned;
    stats.add(pos);
    if (stats.returned != ret && stats.sound == before && unsound.size() < 10)
      unsound.push_back(pos.sfen() + " " + to_usi_string(is_mate_in_1ply(pos)));
  });
  stats.print(std::cout);
  for (auto& s : unsound) ADD_FAILURE() << "not a mate: " << s;
  EXPECT_EQ(stats.sound, stats.returned);
  EXPECT_GT(stats.with_mate, 3000u);
  // The patterns are not exhaustive (distant moves, far discovered checks are left
  // out), but nearly every mate of these positions falls into one of them.
  EXPECT_GE(double(stats.found), 0.97 * double(stats.with_mate));
  for (int p = Mate1Ply::PHASE_DROP; p < Mate1Ply::PHASE_NB; ++p)
    EXPECT_GT(stats.by_phase[p], 0u) << "phase " << Mate1Ply::PhaseName[p] << " never matched";
}

}  // namespace

namespace {

// Every move weak_mate_n_ply returns starts a forced mate within that many plies,
// checked exhaustively over the defender's legal replies.
TEST(MateSweep, WeakMateIsSoundOnRandomPositions) {
  init_tables();
  struct Run {
    int ply, count;
  };
  for (Run r : {Run{1, 4000}, Run{3, 20000}, Run{5, 40000}}) {
    uint64_t returned = 0, sound = 0, deeper = 0;
    MateSweep::random_positions(11 + r.ply, r.count, [&](Position& pos) {
      const std::string before = pos.sfen();
      const Move m = weak_mate_n_ply(pos, r.ply);
      ASSERT_EQ(pos.sfen(), before);
      if (m == MOVE_NONE) return;
      ++returned;
      if (is_mate_in_1ply(pos) == MOVE_NONE) ++deeper;
      if (MateSweep::move_forces_mate(pos, m, r.ply)) ++sound;
      else ADD_FAILURE() << "ply " << r.ply << ": " << before << " " << to_usi_string(m);
    });
    std::cout << "weak_mate_n_ply(" << r.ply << "): " << sound << " / " << returned << " sound, " << deeper
              << " beyond one ply" << std::endl;
    EXPECT_GT(returned, 0u);
    if (r.ply > 1) {
      EXPECT_GT(deeper, 0u) << "the deeper search must be exercised";
    }
  }
}

// "test mate1ply file": one answer per input line, then the figures.
TEST(MateSweep, FileCommandPrintsOneLinePerPosition) {
  init_tables();
  const TestTemp::TempDir scratch("mate_sweep");
  const std::string name = scratch.file("mate1ply_cases.sfen");
  {
    std::ofstream out(name);
    out << "3lkl3/9/4P4/9/9/9/9/9/4K4 b RG 1\n"
        << "\n"
        << "sfen lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1\n"
        << "not a position\n"
        << "3lkl3/9/4G4/9/9/9/9/9/4K4 b P 1\n";
  }
  Position pos;
  std::istringstream is("file " + name);
  ::testing::internal::CaptureStdout();
  test_mate1ply_cmd(pos, is);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("1 R*5b\n3 none\n4 none\n5 none\n"), std::string::npos) << out;
  EXPECT_NE(out.find("soundness = 1 / 1"), std::string::npos) << out;
  EXPECT_NE(out.find("recall = 1 / 1"), std::string::npos) << out;

  std::istringstream is2("3 file " + name);
  ::testing::internal::CaptureStdout();
  test_matenply_cmd(pos, is2);
  const std::string out2 = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out2.find("1 R*5b\n3 none\n4 none\n5 none\n"), std::string::npos) << out2;

  std::istringstream is3("file /nonexistent/mate.sfen");
  ::testing::internal::CaptureStdout();
  test_mate1ply_cmd(pos, is3);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("Error!"), std::string::npos);
}

}  // namespace

namespace {

// "test mate1ply COUNT" and "test matenply PLIES COUNT" run the random sweep.
TEST(MateSweep, CountCommandsPrintTheFigures) {
  init_tables();
  Position pos;
  for (const char* args : {"mate1ply 300", "matenply 3 300"}) {
    std::istringstream is(args);
    std::string sub;
    is >> sub;
    ::testing::internal::CaptureStdout();
    if (sub == "mate1ply") test_mate1ply_cmd(pos, is);
    else test_matenply_cmd(pos, is);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("positions = 300\n"), std::string::npos) << out;
    EXPECT_NE(out.find("(100.00%)\nrecall = "), std::string::npos) << "every returned move mates: " << out;
  }
}

}  // namespace
