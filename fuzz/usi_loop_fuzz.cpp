// The USI command loop fed arbitrary lines, in process. Every input is one
// session: its lines go through USI::loop as queued commands, followed by
// "quit". Searches are kept short by the limits put in front of every "go";
// commands that run for minutes or write files by design (benchmarks,
// self-play generation, learning, book making, table expansion, logging)
// are left out.
//
// The loop runs in a private working directory holding a small book, so
// that "isready" and the book options find something to read.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"
#include "fuzz_support.h"
#include "position.h"
#include "usi.h"
#include "usi_option.h"

namespace {

constexpr size_t MAX_LINES = 64;
constexpr size_t MAX_LINE_LENGTH = 2048;
constexpr int MAX_GO = 4;
// Node counts are looked at every 4096 node entries, so a search ends
// after at most a few thousand nodes whatever the limit below that.
constexpr int64_t NODE_CAP = 1000;
constexpr int64_t DEPTH_CAP = 3;
// Depth 2 counts checks and mates at up to tens of thousands of leaves
// (drops from full hands) and took most of this target's time; the
// solver's recursion has its own tests.
constexpr int PERFT_CAP = 1;

// Sorted by key, so that on-the-fly probing finds its entries too.
const char* const BOOK_TEXT =
    "#TESSARINE-DB2016 1.00\n"
    "sfen lnsgkgsnl/1r5b1/ppppppppp/9/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL w - 2\n"
    "3c3d 2g2f 0 20 3\n"
    "8c8d 7i6h -10 18 1\n"
    "sfen lnsgkgsnl/1r5b1/ppppppppp/9/9/9/PPPPPPPPP/1B5R1/LNSGKGSNL b - 1\n"
    "7g7f 3c3d 12 20 10\n"
    "2g2f 8c8d 5 20 6\n"
    "5i5h none 0 20 0\n"
    "sfen lnsgkgsnl/1r5b1/pppppp1pp/6p2/9/2P6/PP1PPPPPP/1B5R1/LNSGKGSNL b - 3\n"
    "8h2b+ 3a2b 100 16 2\n";

// Leading decimal integer of w as the "go" parser reads it; false when w
// does not start with one.
bool leading_number(const std::string& w, int64_t& out) {
  size_t i = (!w.empty() && (w[0] == '-' || w[0] == '+')) ? 1 : 0;
  if (i >= w.size() || w[i] < '0' || w[i] > '9') return false;
  int64_t v = 0;
  for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i) v = v > (int64_t(1) << 40) ? v : v * 10 + (w[i] - '0');
  out = w[0] == '-' ? -v : v;
  return true;
}

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream is(line);
  std::vector<std::string> w;
  std::string t;
  while (is >> t) w.push_back(t);
  return w;
}

// "go" with a depth and node limit in front; later "depth" and "nodes"
// words of the line are clamped so that they cannot lift the limits.
std::string limited_go(const std::vector<std::string>& w) {
  std::string out = "go depth " + std::to_string(DEPTH_CAP) + " nodes " + std::to_string(NODE_CAP);
  for (size_t i = 1; i < w.size(); ++i) {
    const std::string& t = w[i];
    if (t == "searchmoves") {
      for (; i < w.size(); ++i) out += " " + w[i];
      break;
    }
    if (t == "depth" || t == "nodes") {
      int64_t v;
      // A word that is no number would store 0 (no limit) and end the parsing.
      if (i + 1 >= w.size() || !leading_number(w[i + 1], v)) break;
      const int64_t cap = t == "depth" ? DEPTH_CAP : NODE_CAP;
      out += " " + t + " " + std::to_string(v < 1 ? 1 : v > cap ? cap : v);
      ++i;
      continue;
    }
    out += " " + t;
  }
  return out;
}

// "perft" at a depth the fuzzer can afford; refused depths stay as they are.
std::string limited_perft(const std::vector<std::string>& w) {
  if (w.size() >= 2) {
    const std::string& d = w[1];
    const size_t s = (d[0] == '-' || d[0] == '+') ? 1 : 0;
    bool whole = s < d.size();
    for (size_t i = s; i < d.size(); ++i) whole = whole && d[i] >= '0' && d[i] <= '9';
    int64_t v;
    if (whole && leading_number(d, v) && (v < 0 || v > MAX_PLY || v <= PERFT_CAP)) return w[0] + " " + d;
  }
  return w[0] + " " + std::to_string(PERFT_CAP);
}

// The line as it is given to the loop, or empty to leave it out.
std::string sanitised(const std::string& line, int& go_count) {
  const std::vector<std::string> w = words_of(line);
  if (w.empty()) return line;
  const std::string& t = w[0];
  if (t == "go") return ++go_count > MAX_GO ? std::string() : limited_go(w);
  if (t == "perft") return limited_perft(w);
  if (t == "bench" || t == "test" || t == "s" || t == "gensfen" || t == "learn" || t == "makebook" || t == "log" ||
      t == "evalexpand")
    return std::string();
  // A lone "," separates commands in the argument list.
  if (t == ",") return std::string();
  return line;
}

// A fresh engine for every input, with the state a new process would have,
// so that an input means the same whatever ran before it. Bounds the fuzzer
// keeps to: one or two threads, a small table, no log file.
std::unique_ptr<USI::Engine> session_engine() {
  auto e = std::make_unique<USI::Engine>(1, 1);
  USI::OptionsMap& o = e->options;
  o["Threads"].defaultValue = "1";
  o["Threads"].max = 2;
  o["Hash"].defaultValue = "1";
  o["Hash"].max = 4;
  o["WriteDebugLog"].on_change = nullptr;
  e->search.prng = PRNG(20240101);
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::work_dir();
  FuzzSupport::silence_output();
  // The default book, the same entries unsorted (read in memory they work,
  // probed on the fly some are missed) and a folder in place of a file.
  const std::string dir = FuzzSupport::work_dir() + "/book/";
  std::filesystem::create_directories(dir + "user_book2.db");
  FuzzSupport::write_file(dir + "standard_book.db", BOOK_TEXT);
  std::string unsorted = BOOK_TEXT;
  const size_t last = unsorted.rfind("sfen ");
  unsorted = unsorted.substr(last) + unsorted.substr(0, last);
  FuzzSupport::write_file(dir + "user_book1.db", unsorted);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::InWorkDir in_work_dir;
  const std::unique_ptr<USI::Engine> engine = session_engine();
  int go_count = 0;
  std::vector<std::string> args = {"fuzz", ""};  // never "file" in first place
  for (std::string line : FuzzSupport::split_lines(data, size, MAX_LINES, MAX_LINE_LENGTH)) {
    // The loop gets C strings: it sees a line up to its first NUL.
    line.resize(std::min(line.size(), line.find('\0')));
    const std::string s = sanitised(line, go_count);
    if (s.empty()) continue;
    args.push_back(s);
    args.push_back(",");
  }
  args.push_back("quit");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  USI::loop(*engine, int(args.size()), argv.data());
  return 0;
}
