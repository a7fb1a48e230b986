// Perft counts against published / independently computed totals, and the
// "perft" command's output and argument handling.
#include <iostream>
#include <sstream>

#include "movegen_test_util.h"
#include "perft.h"
#include "test_positions.h"

using namespace movegen_test;

namespace {

struct Perft : ::testing::Test {
  static void SetUpTestSuite() { init_tables(); }
  Position pos;

  // Runs the "perft" command with the given arguments and returns its output.
  std::string run(const std::string& args) {
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    std::istringstream is(args);
    perft(pos, is);
    std::cout.rdbuf(old);
    return out.str();
  }
};

// Totals from fairy-stockfish (no pawn-drop mate occurs in these trees) and
// the well-known start position counts.
TEST_F(Perft, NodeCountsMatchIndependentTotals) {
  struct {
    const char* sfen;
    int depth;
    uint64_t nodes;
  } cases[] = {
      {"lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1", 1, 30},
      {"lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1", 2, 900},
      {"lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1", 3, 25470},
      {"lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1", 4, 719731},
      {"lnsgkgsnl/1r5b1/pppp1pppp/9/4p4/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1", 4, 724872},
      {TestPositions::MATSURI_SFEN, 3, 4809015},
      {"R8/2K1S1SSk/4B4/9/9/9/9/9/1L1L1L3 b RBGSNLP3g3n17p 1", 2, 105677},
      {"4k4/9/4P4/9/9/9/9/9/4K4 b 2r2b4g4s4n4l16p 1", 3, 20880},
  };
  for (auto& c : cases) {
    pos.set(c.sfen);
    const std::string before = pos.sfen();
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    PerftSolverResult r = PerftSolver::Perft<true>(pos, c.depth);
    std::cout.rdbuf(old);
    EXPECT_EQ(r.nodes, c.nodes) << c.sfen << " depth " << c.depth;
    EXPECT_EQ(pos.sfen(), before);  // restored
  }
}

TEST_F(Perft, StartPositionDepthFourCounters) {
  pos.set(SFEN_HIRATE);
  PerftSolverResult r = PerftSolver::Perft<false>(pos, 4);
  EXPECT_EQ(r.nodes, 719731u);
  EXPECT_EQ(r.captures, 1803u);
  EXPECT_EQ(r.checks, 1121u);
  EXPECT_EQ(r.checkmates, 0u);
  // Root and plain recursion agree.
  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  PerftSolverResult root = PerftSolver::Perft<true>(pos, 4);
  std::cout.rdbuf(old);
  EXPECT_EQ(root.nodes, r.nodes);
  EXPECT_EQ(root.checks, r.checks);
  EXPECT_EQ(sink.str(), std::string(30, '.'));
}

TEST_F(Perft, CommandOutputAndArguments) {
  pos.set("8k/9/9/9/9/9/9/9/K8 b - 1");
  EXPECT_EQ(run("1"), "perft depth = 1\n...\nnodes = 3 , captures = 0 , checks = 0 , checkmates = 0\n");
  // missing or non-numeric depth means 5
  std::string d5 = run("");
  EXPECT_EQ(d5.rfind("perft depth = 5\n", 0), 0u);
  EXPECT_EQ(run("abc").substr(0, 16), "perft depth = 5\n");
  EXPECT_EQ(run("3x").substr(0, 16), "perft depth = 5\n");
  // negative or absurd depths are refused with one line
  for (const char* bad : {"-1", "128", "99999999999999999999"}) {
    std::string out = run(bad);
    EXPECT_EQ(out.rfind("info string", 0), 0u) << bad;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << bad;
  }
  // depth 0 counts the position itself
  pos.set("4k4/9/9/9/9/9/9/9/4K3r b - 1");  // black king in check
  EXPECT_EQ(run("0"), "perft depth = 0\n\nnodes = 1 , captures = 0 , checks = 1 , checkmates = 0\n");
}

TEST_F(Perft, MatedPositionCountsNothing) {
  pos.set("7nk/7pG/8G/9/9/9/9/9/K8 w - 1");
  for (int d = 1; d <= 3; ++d) {
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    PerftSolverResult r = PerftSolver::Perft<true>(pos, d);
    std::cout.rdbuf(old);
    EXPECT_EQ(r.nodes + r.captures + r.checks + r.checkmates, 0u);
    EXPECT_EQ(sink.str(), "");
  }
  // one ply earlier the mate is found among the leaves
  pos.set("7nk/7p1/8G/9/9/9/9/9/K8 b G 1");
  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  PerftSolverResult r = PerftSolver::Perft<true>(pos, 1);
  std::cout.rdbuf(old);
  EXPECT_GE(r.checkmates, 1u);  // G*1b
  EXPECT_LE(r.checkmates, r.checks);
}

TEST_F(Perft, EmptyBoardDoesNotCrash) {
  pos.set("9/9/9/9/9/9/9/9/9 b - 1");
  EXPECT_EQ(run("3"), "perft depth = 3\n\nnodes = 0 , captures = 0 , checks = 0 , checkmates = 0\n");
}

}  // namespace
