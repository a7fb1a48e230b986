#include "large_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace LargeMemory {
namespace {

constexpr size_t PAGE = 4096;
constexpr size_t HUGE_PAGE = size_t(2) << 20;
constexpr uintptr_t round_up(uintptr_t n, uintptr_t a) { return (n + a - 1) / a * a; }
constexpr uintptr_t round_down(uintptr_t n, uintptr_t a) { return n / a * a; }

// Below this, writing zeros is cheaper than a system call.
constexpr size_t MIN_DROP = 64 * 1024;

}  // namespace

void* allocate(size_t bytes) {
  const size_t len = round_up(bytes, HUGE_PAGE);
  // One more huge page to align the start; the ends are given back.
  void* raw = mmap(nullptr, len + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t r = reinterpret_cast<uintptr_t>(raw), p = round_up(r, HUGE_PAGE);
  if (p > r) munmap(raw, p - r);
  munmap(reinterpret_cast<void*>(p + len), r + HUGE_PAGE - p);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(p), len, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(p);
}

void release(void* p, size_t bytes) {
  if (p) munmap(p, round_up(bytes, HUGE_PAGE));
}

void zero(void* p, size_t bytes) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p), e = a + bytes;
  const uintptr_t pa = round_up(a, PAGE), pe = round_down(e, PAGE);
  // Private anonymous pages read as zero after MADV_DONTNEED.
  if (bytes < MIN_DROP || pe <= pa || madvise(reinterpret_cast<void*>(pa), pe - pa, MADV_DONTNEED) != 0) {
    std::memset(p, 0, bytes);
    return;
  }
  std::memset(p, 0, pa - a);
  std::memset(reinterpret_cast<void*>(pe), 0, e - pe);
}

}  // namespace LargeMemory
