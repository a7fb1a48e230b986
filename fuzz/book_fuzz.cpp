// The book reader: the input after its first byte is a book file, read in
// memory or probed on the fly (bit 0 of the first byte), and the root book
// step is run on the starting position and on the positions the file's
// "sfen" lines name. Bit 1 chooses the count-weighted draw, bit 2 the
// candidate lines, bit 3 accepts moves of any value. A chosen move must be legal, its reply legal after it,
// and in memory every canonical key must be found.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "book.h"
#include "fuzz_support.h"
#include "movegen.h"
#include "position.h"
#include "position_checks.h"
#include "search.h"

namespace {

constexpr size_t MAX_PROBES = 8;

// The keys of the "sfen" lines (without a final '\r'), first ones first.
std::vector<std::string> probe_keys(const std::string& text) {
  std::vector<std::string> keys;
  std::istringstream is(text);
  std::string line;
  while (keys.size() < MAX_PROBES && std::getline(is, line))
    if (line.rfind("sfen ", 0) == 0) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      keys.push_back(line.substr(5));
    }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::work_dir();
  FuzzSupport::init_engine();
  FuzzSupport::silence_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool on_the_fly = data[0] & 1;
  // Any ply and any stored depth may use the book.
  Book::ProbeOptions options;
  options.book_moves = 10000;
  options.depth_limit = 0;
  options.quantum = data[0] & 2;
  const bool silent = !(data[0] & 4);
  if (data[0] & 8) {
    options.eval_diff = 99999;
    options.eval_black_limit = options.eval_white_limit = -99999;
  }
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string path = FuzzSupport::work_dir() + "/fuzz.db";
  FUZZ_CHECK(FuzzSupport::write_file(path, text));

  // A fresh book for every input.
  Book::MemoryBook book;
  FUZZ_CHECK(Book::read_book(path, book, on_the_fly) == 0);

  std::vector<std::string> keys = probe_keys(text);
  const size_t from_file = keys.size();
  keys.push_back(SFEN_HIRATE);
  PRNG prng(size);
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    if (!Position::sfen_error(key).empty()) continue;
    Position pos;
    pos.set(key);
    if (!on_the_fly && i < from_file && pos.sfen() == key) FUZZ_CHECK(book.find(pos) != book.end());

    Search::RootMoves root_moves;
    for (const ExtMove& e : GenMoveList<GEN_LEGAL>(pos)) root_moves.emplace_back(e.move);
    if (!Search::probe_book(book, pos, root_moves, options, prng, silent)) continue;
    const std::vector<Move>& pv = root_moves[0].pv;
    FUZZ_CHECK(FuzzChecks::is_listed(GenMoveList<GEN_LEGAL_ALL>(pos), pv[0]));
    if (pv.size() > 1) {
      StateInfo st;
      pos.do_move(pv[0], st);
      FUZZ_CHECK(FuzzChecks::is_listed(GenMoveList<GEN_LEGAL_ALL>(pos), pv[1]));
      pos.undo_move(pv[0]);
    }
  }
  return 0;
}
