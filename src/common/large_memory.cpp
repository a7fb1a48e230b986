#include "large_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

void fill_zero(void* p, size_t bytes, size_t threads) {
  // Slices of whole huge pages, so no two threads fault the same one.
  const size_t n = std::max<size_t>(1, std::min(threads, bytes / HUGE_PAGE));
  const size_t slice = round_up((bytes + n - 1) / n, HUGE_PAGE);
  char* const base = static_cast<char*>(p);
  auto fill = [=](size_t i) {
    const size_t begin = std::min(bytes, i * slice), end = std::min(bytes, begin + slice);
    std::memset(base + begin, 0, end - begin);
  };
  std::vector<std::thread> workers;
  for (size_t i = 1; i < n; ++i) workers.emplace_back(fill, i);
  fill(0);
  for (std::thread& t : workers) t.join();
}

namespace {

// A number of bytes read from a control-group file; SIZE_MAX if absent or "max".
size_t cgroup_value(const char* path) {
  std::ifstream f(path);
  std::string v;
  if (!(f >> v) || v == "max") return SIZE_MAX;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
  return end && *end == '\0' ? size_t(n) : SIZE_MAX;
}

}  // namespace

size_t available_bytes() {
  size_t avail = SIZE_MAX;
  std::ifstream meminfo("/proc/meminfo");
  for (std::string key; meminfo >> key;) {
    size_t kb;
    std::string unit;
    if (!(meminfo >> kb >> unit)) break;
    if (key == "MemAvailable:") {
      avail = kb * 1024;
      break;
    }
  }
  const size_t limit = cgroup_value("/sys/fs/cgroup/memory.max");
  if (limit != SIZE_MAX) {
    const size_t current = cgroup_value("/sys/fs/cgroup/memory.current");
    const size_t used = current == SIZE_MAX ? 0 : std::min(limit, current);
    avail = std::min(avail, limit - used);
  }
  return avail;
}

}  // namespace LargeMemory
