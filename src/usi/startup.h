// Start-up of the rule tables of every layer in dependency order. Shared by
// the program (through USI::Engine), the tests and the benchmarks.
#pragma once

namespace USI {

// Bitboard and effect tables, one-ply mate tables, hash keys and the search's
// reduction tables: all a position, the generators and the search need.
// Filled from constants, once per process: later calls do nothing.
void init_tables();

}  // namespace USI
