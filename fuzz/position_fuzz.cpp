// The "position" command: SFEN text and its move list (first line), then the
// words of a "go" line parsed against the result (second line). The loop
// must end on the position a replay of the move words gives.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/search_setup.h"
#include "fuzz_support.h"
#include "position.h"
#include "position_checks.h"
#include "usi.h"

namespace {

// The part of a move word the text decoder reads: four characters, and a
// "+" only as the fifth and last one.
std::string decoded_part(const std::string& w) {
  if (w.size() < 4) return std::string();
  return w.substr(0, 4) + (w.size() == 5 && w[4] == '+' ? "+" : "");
}

// The legal move whose text the word spells, else MOVE_NONE.
Move legal_by_text(const Position& pos, const std::string& w) {
  const std::string d = decoded_part(w);
  for (const ExtMove& e : GenMoveList<GEN_LEGAL_ALL>(pos))
    if (to_usi_string(e.move) == d) return e.move;
  return MOVE_NONE;
}

// What the command should leave: the position of the accepted SFEN after
// the leading move words that are legal there, or `previous` when the SFEN
// is refused.
std::string replayed(const std::string& args, const std::string& previous) {
  std::istringstream is(args);
  std::string token, sfen;
  is >> token;
  if (token == "startpos") {
    sfen = SFEN_HIRATE;
    is >> token;
  } else {
    if (token != "sfen") sfen += token + " ";
    while (is >> token && token != "moves") sfen += token + " ";
  }
  if (!Position::sfen_error(sfen).empty()) return previous;
  Position pos;
  pos.set(sfen);
  std::vector<StateInfo> states(1024);
  size_t n = 0;
  while (is >> token && n < states.size()) {
    // The generator's pawn drops are not the rule there (see has_doubled_pawns).
    if (FuzzChecks::has_doubled_pawns(pos)) return std::string();
    const Move m = legal_by_text(pos, token);
    if (m == MOVE_NONE || token == "resign" || token == "win") break;
    pos.do_move(m, states[n++]);
  }
  return n == states.size() ? std::string() : pos.sfen();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::init_engine();
  FuzzSupport::silence_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines = FuzzSupport::split_lines(data, size, 2, 1 << 16);
  if (lines.empty()) return 0;
  Position pos;
  pos.set(SFEN_HIRATE);
  const std::string previous = pos.sfen();
  std::istringstream is(lines[0]);
  position_cmd(SearchSetup::engine(), pos, is);
  const std::string expected = replayed(lines[0], previous);
  // An empty expectation: more moves than the replay keeps records for, or
  // doubled pawns.
  FUZZ_CHECK(expected.empty() || pos.sfen() == expected);
  FuzzChecks::check_position(pos);

  if (lines.size() > 1) {
    std::istringstream go(lines[1]);
    const Search::LimitsType limits = go_limits(SearchSetup::engine(), pos, go);
    for (Move m : limits.searchmoves)
      FUZZ_CHECK(m == MOVE_NONE || is_special(m) || FuzzChecks::is_listed(GenMoveList<GEN_LEGAL_ALL>(pos), m));
  }
  return 0;
}
