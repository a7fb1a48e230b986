// Helpers shared by generation and learning.
#include <ctime>

#include "learner.h"
#include "position.h"

namespace Learner {

std::string now_text() {
  const std::time_t t = std::time(nullptr);
  char buf[64];
  return ctime_r(&t, buf) ? std::string(buf) : std::string("\n");
}

bool is_valid_move(const Position& pos, Move m) { return pos.pseudo_legal_s<true>(m) && pos.legal(m); }

bool set_position(Position& pos, const PackedSfenValue& ps) {
  Thread* th = pos.this_thread();
  const bool ok = pos.set_from_packed_sfen(ps.sfen);
  pos.set_this_thread(th);
  // A king that could be taken is no position to search.
  return ok && !pos.attackers_to(pos.side_to_move(), pos.king_square(~pos.side_to_move()));
}

}  // namespace Learner
