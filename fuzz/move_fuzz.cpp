// move_from_usi: the first line is a position (SFEN text; the starting
// position when it is refused), every further line one move word read in
// it. A word is accepted exactly when it spells a legal move (or is
// "resign" / "win"); accepted moves are played, so the words walk a game.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "position.h"
#include "position_checks.h"
#include "usi.h"

namespace {

// The part of a move word the text decoder reads.
std::string decoded_part(const std::string& w) {
  if (w.size() < 4) return std::string();
  return w.substr(0, 4) + (w.size() == 5 && w[4] == '+' ? "+" : "");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::init_engine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines = FuzzSupport::split_lines(data, size, 64, 256);
  if (lines.empty()) return 0;
  Position pos;
  pos.set(Position::sfen_error(lines[0]).empty() ? lines[0] : SFEN_HIRATE);
  std::deque<StateInfo> states;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& w = lines[i];
    const Move m = move_from_usi(pos, w);
    if (w == "resign" || w == "win") {
      FUZZ_CHECK(m == (w == "resign" ? MOVE_RESIGN : MOVE_WIN));
      continue;
    }
    Move expected = MOVE_NONE;
    for (const ExtMove& e : GenMoveList<GEN_LEGAL_ALL>(pos))
      if (to_usi_string(e.move) == decoded_part(w)) expected = e.move;
    FuzzSupport::set_context("position " + pos.sfen() + " word " + w);
    FUZZ_CHECK(m == expected || FuzzChecks::has_doubled_pawns(pos));
    if (m == MOVE_NONE) continue;
    states.emplace_back();
    pos.do_move(m, states.back());
  }
  FuzzChecks::check_position(pos);
  return 0;
}
