#include "startup.h"

#include <mutex>

#include "bitboard.h"
#include "mate1ply.h"
#include "position.h"
#include "search.h"

namespace USI {

void init_tables() {
  // Once per process: every engine reads the same tables, and a second
  // engine must not rewrite them while the first one searches.
  static std::once_flag once;
  std::call_once(once, [] {
    Bitboards::init();
    // Built from the bitboard tables.
    Mate1Ply::init();
    Position::init();
    Search::init();
  });
}

}  // namespace USI
