#include "startup.h"

#include "bitboard.h"
#include "mate1ply.h"
#include "position.h"
#include "search.h"

namespace USI {

void init_tables() {
  Bitboards::init();
  // Built from the bitboard tables.
  Mate1Ply::init();
  Position::init();
  Search::init();
}

}  // namespace USI
