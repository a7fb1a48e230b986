// Evaluation files: loading, the in-memory checksum and the readiness check.
#include <immintrin.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

#include "data_path.h"
#include "evaluate_bona_piece.h"
#include "evaluate_kppt.h"
#include "evaluate_kppt_storage.h"
#include "misc.h"

namespace Eval {

uint32_t eval_sum;

std::string eval_file_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  if (last == '/' || last == '\\') return dir + name;
  return dir + "/" + name;
}

namespace {

[[noreturn]] void fail_open() {
  sync_cout << "\ninfo string Error! open evaluation file failed.\n" << sync_endl;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::exit(1);
}

// Sum of the 32-bit words of a block whose size is a multiple of 32 bytes.
uint32_t word_sum(const void* p, size_t bytes) {
#ifndef __AVX2__
  const uint32_t* w = static_cast<const uint32_t*>(p);
  uint32_t s = 0;
  for (size_t k = 0; k < bytes / 4; ++k) s += w[k];
  return s;
#else
  const __m256i* v = static_cast<const __m256i*>(p);
  const size_t n = bytes / 32;
  __m256i a0 = _mm256_setzero_si256(), a1 = _mm256_setzero_si256();
  size_t i = 0;
  for (; i + 1 < n; i += 2) {
    a0 = _mm256_add_epi32(a0, _mm256_loadu_si256(v + i));
    a1 = _mm256_add_epi32(a1, _mm256_loadu_si256(v + i + 1));
  }
  if (i < n) a0 = _mm256_add_epi32(a0, _mm256_loadu_si256(v + i));
  alignas(32) uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi32(a0, a1));
  uint32_t s = 0;
  for (uint32_t x : lanes) s += x;
  // Tail words beyond the last full vector.
  const uint32_t* w = static_cast<const uint32_t*>(p);
  for (size_t k = n * 8; k < bytes / 4; ++k) s += w[k];
  return s;
#endif
}

}  // namespace

void load_eval_impl(const std::string& dir, TableStorage how) {
  const char* const names[TABLE_NB] = {KK_FILE_NAME, KKP_FILE_NAME, KPP_FILE_NAME};
  for (int t = 0; t < TABLE_NB; ++t)
    if (!load_table(TableId(t), eval_file_path(dir, names[t]), how)) fail_open();
  // The learning code's feature maps are filled with every load.
  if (!init_mir_inv_tables()) {
    sync_cout << "info string Error! : feature maps incomplete" << sync_endl;
    std::exit(1);
  }
}

void load_eval(const std::string& configured, TableStorage how) {
  const std::vector<std::string> files = {KK_FILE_NAME, KKP_FILE_NAME, KPP_FILE_NAME};
  const std::string dir = DataPath::resolve(configured, files);
  // Where a relative directory was found is news to the user.
  if (DataPath::is_relative(configured)) {
    if (DataPath::holds(dir, files))
      sync_cout << "info string evaluation tables from " << DataPath::absolute(dir) << sync_endl;
    else sync_cout << "info string no evaluation tables in " << DataPath::search_list(configured) << sync_endl;
  }
  load_eval_impl(dir, how);
}

uint32_t calc_check_sum() {
  // The sum is order-free, so kpp is summed in slices of whole king rows on
  // a few threads: the pass over 860 MB is most of the time "isready" takes.
  constexpr int SLICES = 4;
  static_assert(sizeof(kpp[0]) % 32 == 0, "a king row is whole vectors");
  auto slice_sum = [](int i) {
    const int k0 = SQ_NB * i / SLICES, k1 = SQ_NB * (i + 1) / SLICES;
    return word_sum(kpp[k0], size_t(k1 - k0) * sizeof(kpp[0]));
  };
  uint32_t part[SLICES] = {};
  std::vector<std::thread> th;
  for (int i = 1; i < SLICES; ++i) th.emplace_back([&part, slice_sum, i] { part[i] = slice_sum(i); });
  part[0] = slice_sum(0) + word_sum(kk, sizeof(KkTable)) + word_sum(kkp, sizeof(KkpTable));
  for (auto& t : th) t.join();
  uint32_t sum = 0;
  for (uint32_t p : part) sum += p;
  return sum;
}

void is_ready_eval(const std::string& configured, TableStorage how) {
  static bool first = true;
  if (first) {
    load_eval(configured, how);
    eval_sum = calc_check_sum();
    first = false;
  } else if (calc_check_sum() != eval_sum) {
    sync_cout << "Error! : evaluate memory is corrupted" << sync_endl;
  }
}

}  // namespace Eval
