#pragma once
// Process-wide helpers every layer may use: locked output, the io log,
// debug counters, the identification text and small file utilities.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// Inserting IO_LOCK into a stream takes the output lock, IO_UNLOCK releases
// it. A locked line always starts with sync_cout and ends with sync_endl.
enum SyncCout { IO_LOCK = 0, IO_UNLOCK = 1 };
std::ostream& operator<<(std::ostream& os, SyncCout sc);

#define sync_cout std::cout << IO_LOCK
#define sync_endl std::endl << IO_UNLOCK

// Mirror stdin/stdout into "io_log.txt" (">> " input, "<< " output) or stop.
void start_logger(bool on);

// Ad-hoc counters for single-threaded measurements.
void dbg_hit_on(bool hit);
void dbg_mean_of(int64_t v);
void dbg_print();  // to std::cerr; prints nothing when nothing was counted

// Two lines: the engine name (without "id name ") and "id author ...".
std::string engine_info();

// Appends the non-empty lines of a file (one trailing '\r' removed).
// Returns 1 when the file cannot be opened, otherwise 0.
int read_all_lines(const std::string& filename, std::vector<std::string>& lines);
// An ifstream opens a directory but reads nothing from it: readers that must
// report a file they cannot read test this too.
bool is_directory(const std::string& path);

// Cache hint only. With write intent: every prefetched cache line (a TT
// cluster) is written by the probe that follows (the entry's generation), so
// the line arrives owned instead of needing a second round trip.
inline void prefetch(const void* addr) { __builtin_prefetch(addr, 1, 3); }
