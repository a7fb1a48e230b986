// Large zero-initialised blocks: the transposition table, the per-thread
// statistics. Two ways to clear: zero() hands whole pages back to the kernel
// (free, but the next writer pays a page fault per page: right for blocks a
// search touches only a little of), fill_zero() writes every page on several
// threads (the cost is paid here, before a search: right for the table,
// which a search fills, where faulting in gigabytes one huge page at a time
// would stall the first moves).
#pragma once

#include <cstddef>

namespace LargeMemory {

// bytes of zeroed memory on a 2 MB boundary, backed by huge pages where the
// kernel gives them; nullptr when the memory cannot be had. The pages are
// not faulted in yet.
void* allocate(size_t bytes);
void release(void* p, size_t bytes);

// Set bytes at p to zero by dropping the pages. p must be private memory of
// this process (heap, stack, allocate()); never a file mapping.
void zero(void* p, size_t bytes);

// Set bytes at p to zero by writing them, split over threads threads, so
// that every page is present afterwards.
void fill_zero(void* p, size_t bytes, size_t threads);

// Memory the machine can still give without swapping or the kernel taking
// it back later (the kernel's estimate, capped by a control-group limit);
// SIZE_MAX when the system does not say.
size_t available_bytes();

}  // namespace LargeMemory
