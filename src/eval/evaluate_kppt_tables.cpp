// Storage of the KPPT tables: one anonymous mapping, zero until loaded, so
// untouched pages cost no memory.
#include <sys/mman.h>

#include <cassert>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "evaluate_kppt.h"

namespace Eval {
namespace {

constexpr size_t PAGE = 4096;
constexpr size_t HUGE_PAGE = size_t(2) << 20;
constexpr size_t round_up(size_t n, size_t a) { return (n + a - 1) / a * a; }

// kpp starts on a huge-page boundary so the kernel can back it with 2 MB pages.
constexpr size_t KK_OFFSET = 0;
constexpr size_t KKP_OFFSET = round_up(sizeof(KkTable), PAGE);
constexpr size_t KPP_OFFSET = round_up(KKP_OFFSET + sizeof(KkpTable), HUGE_PAGE);
constexpr size_t TOTAL = round_up(KPP_OFFSET + sizeof(KppTable), HUGE_PAGE);
static_assert(KKP_OFFSET % 32 == 0 && KPP_OFFSET % 32 == 0, "tables are 32-byte aligned");

char* table_block() {
  // One extra huge page lets us align the start ourselves.
  const size_t len = TOTAL + HUGE_PAGE;
  void* p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    std::fprintf(stderr, "Error! : cannot allocate the evaluation tables\n");
    std::exit(1);
  }
  char* base = reinterpret_cast<char*>(round_up(reinterpret_cast<size_t>(p), HUGE_PAGE));
#ifdef MADV_HUGEPAGE
  madvise(base + KPP_OFFSET, sizeof(KppTable), MADV_HUGEPAGE);
#endif
  return base;
}

char* const block = table_block();

}  // namespace

ValueKk (*const kk)[SQ_NB] = reinterpret_cast<ValueKk(*)[SQ_NB]>(block + KK_OFFSET);
ValueKkp (*const kkp)[SQ_NB][KPPT_FE_END] = reinterpret_cast<ValueKkp(*)[SQ_NB][KPPT_FE_END]>(block + KKP_OFFSET);
ValueKpp (*const kpp)[KPPT_FE_END][KPPT_FE_END] =
    reinterpret_cast<ValueKpp(*)[KPPT_FE_END][KPPT_FE_END]>(block + KPP_OFFSET);

}  // namespace Eval
