/*
 * Ties the pool's threads to the context's lifetime and measures search effort.
 */
#include "search_context.h"

SearchContext::SearchContext() : threads(*this) {}

// Members are destroyed in reverse order, threads last, so the exit comes first.
SearchContext::~SearchContext() { threads.exit(); }

int SearchContext::elapsed() const {
  return limits.nodestime ? int(threads.nodes_searched()) : int(now_ms() - time.start_time);
}

int SearchContext::elapsed_from_ponderhit() const {
  // With nodestime set, this equals elapsed().
  return limits.nodestime ? int(threads.nodes_searched()) : int(now_ms() - time.ponderhit_time);
}
