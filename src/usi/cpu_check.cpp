#include "cpu_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// What the compiler was allowed to use in this build, read before the
// target pragma below.
constexpr bool NEED[] = {
#ifdef __SSE4_2__
    true,
#else
    false,
#endif
#ifdef __POPCNT__
    true,
#else
    false,
#endif
#ifdef __LZCNT__
    true,
#else
    false,
#endif
#ifdef __BMI__
    true,
#else
    false,
#endif
#ifdef __BMI2__
    true,
#else
    false,
#endif
#ifdef __AVX2__
    true,
#else
    false,
#endif
};

// Same order as NEED: the __builtin_cpu_supports name and the name users know.
constexpr const char* NAME[][2] = {{"sse4.2", "SSE4.2"}, {"popcnt", "POPCNT"}, {"lzcnt", "LZCNT"},
                                   {"bmi", "BMI1"},      {"bmi2", "BMI2"},     {"avx2", "AVX2"}};
constexpr int FEATURE_NB = int(sizeof(NEED) / sizeof(NEED[0]));
static_assert(FEATURE_NB == int(sizeof(NAME) / sizeof(NAME[0])), "one name per feature");

}  // namespace

// Everything below runs before the processor is known to have the build's
// instructions: generate code for the baseline processor only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC target("arch=x86-64")
#endif

namespace {

// __builtin_cpu_supports takes only string literals.
bool cpu_has(int i) {
  switch (i) {
    case 0: return __builtin_cpu_supports("sse4.2");
    case 1: return __builtin_cpu_supports("popcnt");
    case 2: return __builtin_cpu_supports("lzcnt");
    case 3: return __builtin_cpu_supports("bmi");
    case 4: return __builtin_cpu_supports("bmi2");
    case 5: return __builtin_cpu_supports("avx2");
  }
  return false;
}

bool mask_has(const char* mask, const char* name) {
  const size_t n = std::strlen(name);
  for (const char* p = mask; *p;) {
    const size_t len = std::strcspn(p, " ,\t");
    if (len == n && std::strncmp(p, name, n) == 0) return true;
    p += len;
    if (*p) ++p;
  }
  return false;
}

}  // namespace

namespace CpuCheck {

bool missing_features(const char* mask, char* buf, size_t size) {
  if (size == 0) return false;
  buf[0] = '\0';
  if (!mask) __builtin_cpu_init();  // may run before the library's own initialiser
  char names[128] = "";
  int missing = 0;
  for (int i = 0; i < FEATURE_NB; ++i) {
    if (!NEED[i] || (mask ? mask_has(mask, NAME[i][0]) : cpu_has(i))) continue;
    std::strcat(names, missing++ ? ", " : "");
    std::strcat(names, NAME[i][1]);
  }
  if (!missing) return false;
  std::snprintf(buf, size,
                "info string Error! this processor lacks %s, which this build of the engine needs"
                " (a build with cmake -DENGINE_PORTABLE=ON needs only SSE4.2 and POPCNT)",
                names);
  return true;
}

void require_supported() {
  char line[256];
  if (!missing_features(std::getenv(MASK_VARIABLE), line, sizeof line)) return;
  std::puts(line);
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace CpuCheck

namespace {

// Before the static initialisers of the other files, which the compiler
// may already have written with the build's instructions.
__attribute__((constructor(101))) void check_at_load() { CpuCheck::require_supported(); }

}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
