// Start-up of the engine: the tables of every layer in dependency order.
#pragma once

namespace USI {

// Bitboard and effect tables, one-ply mate tables, hash keys and the search's
// reduction tables: all a position, the generators and the search need.
// Filled from constants, so a repeated call changes nothing.
void init_tables();

}  // namespace USI
