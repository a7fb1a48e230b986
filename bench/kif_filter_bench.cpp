// Record filter over a folder of 10 000 analysed records of 150 moves each.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../tools/kif_filter/kif_filter.h"

namespace {

// The text depends only on the arguments, so repeated runs filter identical input. Each move adds
// a move line and a "**" line carrying one value.
std::string make_record(int seed, bool sente_wins) {
  std::string s = "# KIF\r\n\x8E\xE8\x90\x94----\x8E\x77\x8E\xE8---------\x8F\xC1\x94\xEF\x8E\x9E\x8A\xD4--\r\n";
  for (int m = 1; m <= 150; ++m) {
    s += "   " + std::to_string(m) + " \x82\x56\x98\x5A\x95\xE0(77)   ( 0:01/00:00:01)\r\n";
    // Spreads the values over -300 to 1699: seed 0 and move 1 give 104729 % 2000 - 300 = 429. Even
    // seed 9999 keeps the sum within int.
    int value = (seed * 7919 + m * 104729) % 2000 - 300;
    // The literal is split before "1" because a hex escape takes in every hex digit that follows,
    // so \xE2 would absorb the 1.
    s += "**\x89\xF0\x90\xCD 0 \x81\x9B \x8C\xF3\x95\xE2"
         "1 \x8E\x9E\x8A\xD4 00:01.0 \x90\x5B\x82\xB3 12/24 "
         "\x83\x6D\x81\x5B\x83\x68 123456 \x95\x5D\x89\xBF\x92\x6C " +
         std::to_string(value) +
         " \x93\xC7\x82\xDD\x8B\xD8 \x81\xA3\x82\x56\x98\x5A\x95\xE0 \x81\xA2\x82\x52\x8E\x6C\x95\xE0 "
         "\x81\xA3\x82\x51\x98\x5A\x95\xE0\r\n";
  }
  s += "\x82\xDC\x82\xC5"
       "150\x8E\xE8\x82\xC5";
  s += sente_wins ? "\x90\xE6\x8E\xE8\x82\xCC\x8F\x9F\x82\xBF\r\n" : "\x8C\xE3\x8E\xE8\x82\xCC\x8F\x9F\x82\xBF\r\n";
  return s;
}

void BM_KifFilterFolder(benchmark::State& state) {
  char tmpl[] = "/tmp/kif_filter_bench_XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  std::string dir = tmpl;
  const int records = 10000;
  size_t bytes = 0;
  for (int i = 0; i < records; ++i) {
    std::string text = make_record(i, i % 2 == 0);
    bytes += text.size();
    // The temporary stream closes at the end of this statement, so each file is written out before
    // timing starts.
    std::ofstream(dir + "/game" + std::to_string(i) + ".kif", std::ios::binary) << text;
  }
  char old_cwd[4096];
  // run is given no directory, so the process itself moves into the folder and returns afterwards.
  if (!getcwd(old_cwd, sizeof old_cwd) || chdir(dir.c_str()) != 0) {
    state.SkipWithError("chdir failed");
    return;
  }
  FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) benchmark::DoNotOptimize(KifFilter::run(KifFilter::Side::SENTE, -500, 10, sink));
  std::fclose(sink);
  if (chdir(old_cwd) != 0) state.SkipWithError("chdir back failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  state.counters["records"] = records;
  std::system(("rm -rf '" + dir + "'").c_str());
}
// CPU time covers the whole process, not just the calling thread, while the byte rate follows wall
// time.
BENCHMARK(BM_KifFilterFolder)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
