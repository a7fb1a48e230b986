#include "startup.h"

#include <algorithm>
#include <string>

#include "bitboard.h"
#include "mate1ply.h"
#include "position.h"
#include "search.h"
#include "thread.h"
#include "tt.h"
#include "usi.h"

namespace USI {

void init_tables() {
  Bitboards::init();
  // Built from the bitboard tables.
  Mate1Ply::init();
  Position::init();
  Search::init();
}

void start_up(int threads, int hash_mb) {
  if (Options.empty()) init(Options);
  init_tables();
  // Setting an option runs its handler: "Hash" resizes the table, "Threads"
  // an existing pool.
  if (threads > 0) Options["Threads"] = std::to_string(threads);
  if (hash_mb > 0) Options["Hash"] = std::to_string(hash_mb);
  else TT.resize(size_t(int(Options["Hash"])), size_t(std::max(int(Options["Threads"]), 1)));
  if (Threads.empty()) Threads.init(size_t(int(Options["Threads"])));
  install_output();
}

void shut_down() { Threads.exit(); }

}  // namespace USI
