// Runs the built engine as a child process on a scripted input.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

// Instruction-set word of the engine name: the portable build says SSE42.
#ifdef __AVX2__
#define USI_TEST_ISA "AVX2"
#else
#define USI_TEST_ISA "SSE42"
#endif

namespace UsiTest {

struct EngineRun {
  int rc;
  std::string out;
  std::vector<std::string> lines;
};

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream is(s);
  for (std::string l; std::getline(is, l);) v.push_back(l);
  return v;
}

// A fresh scratch directory for files the engine reads or writes, removed
// again when the test ends, failed or not.
struct ScratchDir : TestTemp::TempDir {
  ScratchDir() : TestTemp::TempDir("usi_test") {}
};

// Feeds input on stdin (then end of input) to `engine args` run inside dir.
inline EngineRun run_engine(const std::string& input, const std::string& args = "", std::string dir = "") {
  std::optional<ScratchDir> own;
  if (dir.empty()) dir = own.emplace().path;
  const std::string in = dir + "/stdin.txt", out = dir + "/stdout.txt";
  {
    std::ofstream f(in, std::ios::binary);
    f << input;
  }
  const std::string cmd =
      "cd '" + dir + "' && '" ENGINE_BINARY "' " + args + " < '" + in + "' > '" + out + "' 2>/dev/null";
  int st = std::system(cmd.c_str());
  EngineRun r;
  r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = slurp(out);
  r.lines = split_lines(r.out);
  return r;
}

inline bool has_line(const EngineRun& r, const std::string& line) {
  for (const auto& l : r.lines)
    if (l == line) return true;
  return false;
}

inline int count_lines(const EngineRun& r, const std::string& line) {
  int n = 0;
  for (const auto& l : r.lines) n += l == line;
  return n;
}

}  // namespace UsiTest
