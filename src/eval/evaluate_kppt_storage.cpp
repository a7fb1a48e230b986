// Storage of the KPPT tables. One anonymous block is reserved at program
// start, zero until loaded, so untouched pages cost no memory. A shared load
// maps the file over its table's place; a private load reads it into the
// anonymous pages there. Every table starts on a 2 MB boundary so both the
// anonymous pages and the page cache's large folios can be mapped as huge
// pages (file offset and address agree modulo 2 MB).
#include "evaluate_kppt_storage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "evaluate_kppt.h"

namespace Eval {
namespace {

constexpr size_t PAGE = 4096;
constexpr size_t HUGE_PAGE = size_t(2) << 20;
constexpr size_t round_up(size_t n, size_t a) { return (n + a - 1) / a * a; }

constexpr size_t SIZE[TABLE_NB] = {sizeof(KkTable), sizeof(KkpTable), sizeof(KppTable)};
constexpr size_t OFFSET[TABLE_NB] = {0, HUGE_PAGE, round_up(HUGE_PAGE + sizeof(KkpTable), HUGE_PAGE)};
constexpr size_t TOTAL = round_up(OFFSET[TABLE_KPP] + sizeof(KppTable), HUGE_PAGE);
static_assert(OFFSET[TABLE_KKP] >= round_up(sizeof(KkTable), PAGE), "tables do not overlap");

[[noreturn]] void fail_alloc() {
  std::fprintf(stderr, "Error! : cannot allocate the evaluation tables\n");
  std::exit(1);
}

// Anonymous private memory of len bytes starting on a 2 MB boundary (one
// extra huge page lets us align the start ourselves).
char* anonymous_block(size_t len) {
  void* p = mmap(nullptr, len + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) fail_alloc();
  return reinterpret_cast<char*>(round_up(reinterpret_cast<uintptr_t>(p), HUGE_PAGE));
}

void advise_huge(void* p, size_t len) {
#ifdef MADV_HUGEPAGE
  madvise(p, len, MADV_HUGEPAGE);
#endif
}

char* const block = [] {
  char* b = anonymous_block(TOTAL);
  advise_huge(b + OFFSET[TABLE_KKP], TOTAL - OFFSET[TABLE_KKP]);
  return b;
}();

bool shared[TABLE_NB];

size_t mapped_len(TableId t) { return round_up(SIZE[t], PAGE); }

// Fresh zero pages in place of a mapped file.
void replace_by_anonymous(TableId t) {
  void* p = mmap(table_address(t), mapped_len(t), PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) fail_alloc();
  advise_huge(p, mapped_len(t));
  shared[t] = false;
}

bool map_file(TableId t, int fd) {
  void* p = mmap(table_address(t), SIZE[t], PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0);
  if (p == MAP_FAILED) {
    // A failed fixed mapping may have taken the old pages with it.
    replace_by_anonymous(t);
    return false;
  }
  shared[t] = true;
  // Huge folios when the file is read in for this mapping; then all page
  // table entries at once instead of one fault per page.
  advise_huge(p, SIZE[t]);
#ifdef MADV_POPULATE_READ
  madvise(p, SIZE[t], MADV_POPULATE_READ);
#endif
  return true;
}

bool read_file(TableId t, int fd) {
  if (shared[t]) replace_by_anonymous(t);
  char* dst = static_cast<char*>(table_address(t));
  size_t done = 0;
  while (done < SIZE[t]) {
    const ssize_t n = read(fd, dst + done, SIZE[t] - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

size_t table_size(TableId t) { return SIZE[t]; }
void* table_address(TableId t) { return block + OFFSET[t]; }
bool table_is_shared(TableId t) { return shared[t]; }

bool load_table(TableId t, const std::string& path, TableStorage how) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // A file of another size would leave part of a table stale or unmapped.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) == SIZE[t];
  if (ok && how == TableStorage::SHARED && map_file(t, fd)) {
    close(fd);
    return true;
  }
  ok = ok && read_file(t, fd);
  close(fd);
  return ok;
}

void make_tables_writable() {
  for (int i = 0; i < TABLE_NB; ++i) {
    const TableId t = TableId(i);
    if (!shared[t]) continue;
    // Copy into aligned anonymous memory, then move those pages (huge ones
    // included) over the mapping in one step.
    const size_t len = mapped_len(t);
    char* raw = static_cast<char*>(
        mmap(nullptr, len + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
    if (raw == MAP_FAILED) fail_alloc();
    char* copy = reinterpret_cast<char*>(round_up(reinterpret_cast<uintptr_t>(raw), HUGE_PAGE));
    advise_huge(copy, len);
    std::memcpy(copy, table_address(t), SIZE[t]);
    if (mremap(copy, len, len, MREMAP_MAYMOVE | MREMAP_FIXED, table_address(t)) == MAP_FAILED) fail_alloc();
    munmap(raw, len + HUGE_PAGE);  // what is left around the moved pages
    shared[t] = false;
  }
}

bool write_table_file(const std::string& path, const void* data, size_t size) {
  const std::string tmp = path + ".tmp" + std::to_string(getpid());
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  ok = std::fclose(f) == 0 && ok;
  ok = ok && std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

ValueKk (*const kk)[SQ_NB] = reinterpret_cast<ValueKk (*)[SQ_NB]>(table_address(TABLE_KK));
ValueKkp (*const kkp)[SQ_NB][KPPT_FEATURE_NB] =
    reinterpret_cast<ValueKkp (*)[SQ_NB][KPPT_FEATURE_NB]>(table_address(TABLE_KKP));
ValueKpp (*const kpp)[KPPT_FEATURE_NB][KPPT_FEATURE_NB] =
    reinterpret_cast<ValueKpp (*)[KPPT_FEATURE_NB][KPPT_FEATURE_NB]>(table_address(TABLE_KPP));

}  // namespace Eval
