#include "engine.h"

#include <algorithm>
#include <string>

#include "startup.h"
#include "usi.h"

namespace USI {

Engine::Engine(int threads, int hash_mb) {
  init(*this);
  init_tables();
  // Setting an option runs its handler: "Hash" resizes the table; "Threads"
  // resizes a pool only once it exists.
  if (threads > 0) options["Threads"] = std::to_string(threads);
  if (hash_mb > 0) options["Hash"] = std::to_string(hash_mb);
  else search.tt.resize(size_t(int(options["Hash"])), size_t(std::max(int(options["Threads"]), 1)));
  search.threads.init(size_t(int(options["Threads"])));
  install_output(search);
}

}  // namespace USI
