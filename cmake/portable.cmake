# Portable build: only SSE4.2 and POPCNT, for processors without BMI2/AVX2.
# The code takes plain fallbacks for pext, tzcnt and the table gathers;
# it plays the same moves, more slowly.
option(ENGINE_PORTABLE "Build for processors without BMI2/AVX2 (slower)" OFF)
if(ENGINE_PORTABLE)
  set(ENGINE_ARCH_FLAGS -msse4.2 -mpopcnt)
endif()
