// An independent program confirms the mates: after every move mate1ply returns,
// fairy-stockfish (USI mode) must count no legal reply. Skipped when it is absent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "bitboard.h"
#include "mate1ply_sweep.h"
#include "position.h"
#include "startup.h"

namespace {

std::string find_oracle() {
  for (const char* p : {"/usr/games/fairy-stockfish", "/usr/bin/fairy-stockfish", "/usr/local/bin/fairy-stockfish"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

// A child process spoken to line by line: the next command is only sent once the
// answer to the previous one has been read (its perft runs on a thread of its own).
struct Oracle {
  pid_t pid = -1;
  FILE* to = nullptr;
  FILE* from = nullptr;

  bool start(const std::string& path) {
    std::signal(SIGPIPE, SIG_IGN);  // a dead child must fail the test, not kill it
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to = fdopen(in[1], "w");
    from = fdopen(out[0], "r");
    send("usi");
    return wait_for("usiok").size() > 0;
  }
  void send(const std::string& s) {
    fputs((s + "\n").c_str(), to);
    fflush(to);
  }
  // The first line starting with prefix, empty at end of output.
  std::string wait_for(const std::string& prefix) {
    char buf[4096];
    while (fgets(buf, sizeof buf, from)) {
      std::string line(buf);
      if (line.compare(0, prefix.size(), prefix) == 0) return line;
    }
    return "";
  }
  // Legal moves in the position after `moves`.
  long perft1(const std::string& sfen, const std::string& moves) {
    send("position sfen " + sfen + " moves " + moves);
    send("go perft 1");
    const std::string line = wait_for("Nodes searched:");
    return line.empty() ? -1 : std::stol(line.substr(15));
  }
  ~Oracle() {
    if (pid <= 0) return;
    send("quit");
    fclose(to);
    fclose(from);
    waitpid(pid, nullptr, 0);
  }
};

TEST(MateOracle, IndependentProgramFindsNoReplyAfterReturnedMates) {
  const std::string path = find_oracle();
  if (path.empty()) GTEST_SKIP() << "fairy-stockfish not installed";
  USI::init_tables();
  Oracle oracle;
  ASSERT_TRUE(oracle.start(path));

  struct Claim {
    std::string sfen, move;
  };
  std::vector<Claim> claims;
  MateSweep::random_positions(99, 60000, [&](Position& pos) {
    const Move m = is_mate_in_1ply(pos);
    if (m != MOVE_NONE) claims.push_back({pos.sfen(), to_usi_string(m)});
  });
  ASSERT_GT(claims.size(), 2000u);
  int failures = 0;
  for (const Claim& c : claims) {
    const long replies = oracle.perft1(c.sfen, c.move);
    if (replies != 0 && ++failures <= 10) ADD_FAILURE() << c.sfen << " " << c.move << ": " << replies << " replies";
  }
  EXPECT_EQ(failures, 0) << "of " << claims.size() << " mates";
}

}  // namespace
