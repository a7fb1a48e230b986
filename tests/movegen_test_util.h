// Helpers shared by the move generation tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bitboard.h"
#include "movegen.h"
#include "position.h"
#include "startup.h"

namespace movegen_test {

inline void init_tables() {
  static bool done = false;
  if (!done) {
    USI::init_tables();
    done = true;
  }
}

// Moves of kind T as USI text, in generation order.
template <MOVE_GEN_TYPE T>
std::vector<std::string> usi_moves(const Position& pos) {
  std::vector<std::string> v;
  for (const ExtMove& m : GenMoveList<T>(pos)) v.push_back(to_usi_string(m.move));
  return v;
}

inline std::vector<std::string> recaptures(const Position& pos, Square sq, bool all) {
  ExtMove buf[MOVE_LIST_CAPACITY];
  ExtMove* last = all ? generate_moves<GEN_RECAPTURES_ALL>(pos, buf, sq) : generate_moves<GEN_RECAPTURES>(pos, buf, sq);
  std::vector<std::string> v;
  for (ExtMove* m = buf; m != last; ++m) v.push_back(to_usi_string(m->move));
  return v;
}

inline bool contains(const std::vector<std::string>& v, const std::string& m) {
  return std::find(v.begin(), v.end(), m) != v.end();
}

// Moves of v that start with the given prefix (origin square or "P*"), in order.
inline std::vector<std::string> starting_with(const std::vector<std::string>& v, const std::string& prefix) {
  std::vector<std::string> r;
  for (auto& m : v)
    if (m.compare(0, prefix.size(), prefix) == 0) r.push_back(m);
  return r;
}

inline Square sq_of(const char* usi) { return usi_to_sq(usi[0], usi[1]); }

}  // namespace movegen_test
