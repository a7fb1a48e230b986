// Start-up of the engine: the tables of every layer in dependency order, then
// the front end's options, the transposition table and the thread pool.
// Shared by the program, the tests and the benchmarks.
#pragma once

namespace USI {

// Bitboard and effect tables, one-ply mate tables, hash keys and the search's
// reduction tables: all a position, the generators and the search need.
// Filled from constants, so a repeated call changes nothing.
void init_tables();

// What the program does before its command loop: the option table (once),
// init_tables, the transposition table of option "Hash" megabytes, the thread
// pool of option "Threads" threads (kept when it exists) and the USI output.
// threads / hash_mb above 0 set those options first.
void start_up(int threads = 0, int hash_mb = 0);

// Stop and free the thread pool.
void shut_down();

}  // namespace USI
