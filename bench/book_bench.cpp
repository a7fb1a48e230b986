// Opening book over a sorted file of about a million positions: on-the-fly
// probes (hits and misses) and loading the whole file into memory.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bitboard.h"
#include "book.h"
#include "movegen.h"
#include "position.h"
#include "startup.h"

namespace {

constexpr size_t BOOK_POSITIONS = 1000000;
const char* const BOOK_FILE = "/tmp/book_bench_1m.db";

struct BenchBook {
  std::vector<std::string> hits;    // sample of positions in the book
  std::vector<std::string> misses;  // positions not in the book
};

long resident_kb() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Random playouts from the start position; every position reached becomes a
// book entry with one or two moves. Written once, reused by later runs.
const BenchBook& bench_book() {
  static std::unique_ptr<BenchBook> bb;
  if (bb) return *bb;
  bb = std::make_unique<BenchBook>();
  USI::init_tables();

  PRNG prng(20240601);
  std::vector<std::string> sfens;
  std::vector<std::pair<Move, Move>> moves;
  sfens.reserve(BOOK_POSITIONS + 200);
  while (sfens.size() < BOOK_POSITIONS) {
    Position pos;
    pos.set(SFEN_HIRATE);
    std::vector<StateInfo> st(160);
    for (int ply = 0; ply < 150; ++ply) {
      GenMoveList<GEN_LEGAL_ALL> ml(pos);
      if (ml.size() == 0) break;
      Move m = ml.begin()[prng.rand(ml.size())].move;
      Move r = ml.begin()[prng.rand(ml.size())].move;
      if (ply >= 6) {
        sfens.push_back(pos.sfen());
        moves.emplace_back(m, r);
      }
      pos.do_move(m, st[ply]);
    }
  }
  // Every 1000th position is probed.
  for (size_t i = 0; i < sfens.size(); i += 1000) bb->hits.push_back(sfens[i]);

  if (access(BOOK_FILE, R_OK) != 0) {
    Book::MemoryBook mb;
    for (size_t i = 0; i < sfens.size(); ++i) {
      Book::insert_book_pos(mb, sfens[i], Book::BookPos(moves[i].first, MOVE_NONE, 0, 20, 2));
      if (moves[i].second != moves[i].first)
        Book::insert_book_pos(mb, sfens[i], Book::BookPos(moves[i].second, MOVE_NONE, 0, 20, 1));
    }
    Book::write_book(std::string(BOOK_FILE) + ".tmp", mb, true);
    std::rename((std::string(BOOK_FILE) + ".tmp").c_str(), BOOK_FILE);
  }
  Book::MemoryBook check;
  Book::read_book(BOOK_FILE, check, true);
  for (size_t i = 0; i < sfens.size() && bb->misses.size() < 1000; i += 997) {
    // The same board with the other side to move, spread over the key space.
    std::string s = sfens[i];
    size_t turn = s.find(' ') + 1;
    s[turn] = s[turn] == 'b' ? 'w' : 'b';
    Position pos;
    pos.set(s);
    if (check.find(pos) == check.end()) bb->misses.push_back(pos.sfen());
  }
  return *bb;
}

void BM_BookProbeOnTheFly(benchmark::State& state) {
  const BenchBook& bb = bench_book();
  const std::vector<std::string>& keys = state.range(0) ? bb.hits : bb.misses;
  Book::MemoryBook fly;
  if (Book::read_book(BOOK_FILE, fly, true) != 0 || keys.empty()) {
    state.SkipWithError("no book");
    return;
  }
  std::vector<std::unique_ptr<Position>> positions;
  for (const std::string& k : keys) {
    positions.push_back(std::make_unique<Position>());
    positions.back()->set(k);
  }
  size_t i = 0, found = 0;
  for (auto _ : state) {
    found += fly.find(*positions[i]) != fly.end();
    i = (i + 1) % positions.size();
  }
  state.counters["found_share"] = double(found) / double(std::max<int64_t>(1, state.iterations()));
}
BENCHMARK(BM_BookProbeOnTheFly)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_BookLoadInMemory(benchmark::State& state) {
  bench_book();
  long rss_delta = 0;
  size_t entries = 0;
  for (auto _ : state) {
    // Trimmed on both sides (untimed): freed heap kept by malloc (the file's
    // lines while reading, earlier runs) would make the figure depend on history.
    state.PauseTiming();
    malloc_trim(0);
    const long before = resident_kb();
    state.ResumeTiming();
    auto mb = std::make_unique<Book::MemoryBook>();
    Book::read_book(BOOK_FILE, *mb, false);
    state.PauseTiming();
    malloc_trim(0);
    rss_delta = std::max(rss_delta, resident_kb() - before);
    entries = mb->book_body.size();
    mb.reset();
    state.ResumeTiming();
  }
  state.counters["entries"] = double(entries);
  state.counters["rss_MB"] = double(rss_delta) / 1024.0;
}
BENCHMARK(BM_BookLoadInMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
