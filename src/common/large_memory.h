// Large zero-initialised blocks: the transposition table, the per-thread
// statistics. Zeroing hands whole pages back to the kernel instead of
// writing them, so a block costs memory only where it has been written
// since (an idle engine after "isready" holds next to nothing) and clearing
// it takes no time.
#pragma once

#include <cstddef>

namespace LargeMemory {

// bytes of zeroed memory on a 2 MB boundary, backed by huge pages where the
// kernel gives them; nullptr when the memory cannot be had.
void* allocate(size_t bytes);
void release(void* p, size_t bytes);

// Set bytes at p to zero. p must be private memory of this process (heap,
// stack, allocate()); never a file mapping.
void zero(void* p, size_t bytes);

}  // namespace LargeMemory
