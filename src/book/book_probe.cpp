// Book file format: reading (whole or probed on disk), writing, merging moves.

#include <algorithm>
#include <cctype>
#include <iostream>

#include "book.h"
#include "data_path.h"
#include "misc.h"
#include "parse_int.h"
#include "position.h"

namespace Book {

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool is_comment(const std::string& line) { return starts_with(line, "#") || starts_with(line, "//"); }

// Leading integer, its magnitude capped at 2^62, then saturated to [lo, hi];
// 0 when the text is not a number (a minus sign only counts with allow_sign).
int64_t read_number(const std::string& s, int64_t lo, int64_t hi, bool allow_sign) {
  int64_t v = 0;
  if ((!allow_sign && !s.empty() && s[0] == '-') || !parse_leading_int(s, v)) return 0;
  constexpr int64_t cap = int64_t(1) << 62;
  return std::clamp(std::clamp(v, -cap, cap), lo, hi);
}

// Text-only decoding; anything that does not name real squares is MOVE_NONE.
Move decode_move(const std::string& s) {
  if (s == "none" || s == "resign") return MOVE_NONE;
  Move m = move_from_usi(s);
  if (m == MOVE_NONE || move_to(m) >= SQ_NB) return MOVE_NONE;
  if (is_drop(m)) {
    Piece pt = move_dropped_piece(m);
    if (pt < PAWN || pt > GOLD || is_promote(m)) return MOVE_NONE;
  } else if (move_from(m) >= SQ_NB || move_from(m) == move_to(m)) return MOVE_NONE;
  return m;
}

// Counts saturate instead of wrapping round to small numbers.
uint64_t add_counts(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Merges bp into the move with the same bestMove, or appends it.
void merge_move(PosMoveList& moves, const BookPos& bp) {
  for (BookPos& old : moves)
    if (old.bestMove == bp.bestMove) {
      uint64_t num = add_counts(old.num, bp.num);
      old = bp;
      old.num = num;
      return;
    }
  moves.push_back(bp);
}

// Sorts the list and sets each share of the list's own total: a key that
// occurs twice in a file adds to the list it already has, and no share may
// exceed 1 (the weighted draw turns shares into integers).
void finish_moves(PosMoveList& moves) {
  std::stable_sort(moves.begin(), moves.end());
  uint64_t sum = 0;
  for (const BookPos& bp : moves) sum = add_counts(sum, bp.num);
  const float total = float(sum == 0 ? 1 : sum);
  for (BookPos& bp : moves) bp.prob = float(bp.num) / total;
}

void cant_read(const std::string& filename) {
  std::cout << "info string Error! : can't read " << filename << std::endl;
}

// Trimmed key of the first "sfen" line from the stream's position on, or
// empty at the end of the file. *after: offset just past that line.
std::string next_probe_key(std::ifstream& fs, int64_t size, int64_t* after) {
  std::string line;
  while (std::getline(fs, line)) {
    if (starts_with(line, "sfen")) {
      *after = fs.eof() ? size : int64_t(fs.tellg());
      return trim_sfen(line.substr(std::min<size_t>(5, line.size())));
    }
  }
  return std::string();
}

}  // namespace

std::string trim_sfen(const std::string& sfen) {
  size_t n = sfen.size();
  while (n > 0) {
    char c = sfen[n - 1];
    if ((c >= '0' && c <= '9') || c == ' ' || c == '\r' || c == '\n') --n;
    else break;
  }
  return sfen.substr(0, n);
}

bool parse_move_line(const std::string& line, BookPos& bp) {
  // Five blank-separated words (any whitespace, as stream extraction would split).
  std::string f[5];
  size_t i = 0;
  for (std::string& w : f) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i == line.size()) return false;
    size_t j = i;
    while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
    w.assign(line, i, j - i);
    i = j;
  }
  bp =
      BookPos(decode_move(f[0]), decode_move(f[1]), int32_t(read_number(f[2], INT32_MIN, INT32_MAX, true)),
              int32_t(read_number(f[3], INT32_MIN, INT32_MAX, true)), uint64_t(read_number(f[4], 0, INT64_MAX, false)));
  return true;
}

void insert_book_pos(MemoryBook& book, const std::string& key, const BookPos& bp) {
  auto it = book.book_body.find(key);
  if (it == book.book_body.end()) book.book_body.emplace(key, PosMoveList{bp});
  else merge_move(it->second, bp);
}

int read_book(const std::string& filename, MemoryBook& book, bool on_the_fly) {
  if (filename == book.file_name) return 0;
  // A failed read below leaves the book empty: forget the old name too, or
  // choosing that book again would be taken as "already loaded".
  if (!book.file_name.empty()) {
    book.book_body.clear();
    book.file_name.clear();
  }

  if (on_the_fly) {
    if (book.file_stream.is_open()) book.file_stream.close();
    book.file_stream.clear();
    book.file_stream.open(filename, std::ios::in | std::ios::binary);
    if (!book.file_stream || is_directory(filename)) {
      book.file_stream.close();
      cant_read(filename);
      return 1;
    }
    book.on_the_fly = true;
    book.file_name = filename;
    return 0;
  }

  // Even if the read fails: a book left on the fly must not go on answering.
  if (book.file_stream.is_open()) book.file_stream.close();
  std::vector<std::string> lines;
  if (read_all_lines(filename, lines) != 0) {
    cant_read(filename);
    return 1;
  }
  book.on_the_fly = false;

  size_t positions = 0;
  for (const std::string& line : lines) positions += starts_with(line, "sfen ");
  book.book_body.reserve(book.book_body.size() + positions + 1);

  // The list of the current key; finishing a key creates its (maybe empty)
  // entry anyway, so taking it up front changes nothing. Node-based map:
  // the reference survives rehashing.
  PosMoveList* moves = &book.book_body[std::string()];
  for (const std::string& line : lines) {
    if (is_comment(line)) continue;
    if (starts_with(line, "sfen ")) {
      finish_moves(*moves);
      moves = &book.book_body[line.substr(5)];
      continue;
    }
    BookPos bp;
    if (!parse_move_line(line, bp)) continue;
    merge_move(*moves, bp);
  }
  finish_moves(*moves);
  book.file_name = filename;
  return 0;
}

int write_book(const std::string& filename, const MemoryBook& book, bool sort, const std::function<void()>& prepare) {
  std::ofstream fs(filename, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!fs) return 0;
  fs << BOOK_HEADER << '\n';

  std::vector<std::pair<std::string, const PosMoveList*>> entries;
  entries.reserve(book.book_body.size());
  for (const auto& e : book.book_body)
    if (!e.second.empty()) entries.emplace_back(e.first, &e.second);

  if (sort) {
    if (prepare) prepare();
    Position pos;
    for (auto& e : entries)
      // A key that is no position is kept as it is rather than fed to set().
      if (Position::sfen_error(e.first).empty()) {
        pos.set(e.first);
        e.first = pos.sfen();
      }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  PosMoveList moves;
  for (const auto& e : entries) {
    fs << "sfen " << e.first << '\n';
    moves = *e.second;
    std::stable_sort(moves.begin(), moves.end());
    for (const BookPos& bp : moves)
      fs << to_usi_string(bp.bestMove) << ' ' << to_usi_string(bp.nextMove) << ' ' << bp.value << ' ' << bp.depth << ' '
         << bp.num << '\n';
  }
  return 0;
}

BookType::iterator MemoryBook::find(const Position& pos) {
  const std::string key = pos.sfen();
  BookType::iterator it = book_body.end();

  if (!on_the_fly) it = book_body.find(key);
  else if (file_stream.is_open()) {
    book_body.clear();
    const std::string target = trim_sfen(key);
    std::ifstream& fs = file_stream;
    fs.clear();
    fs.seekg(0, std::ios::end);
    const int64_t size = int64_t(fs.tellg());
    int64_t lo = 0, hi = size < 0 ? 0 : size;
    bool found = false;
    std::string line;
    while (true) {
      const int64_t mid = (lo + hi) / 2;
      fs.clear();
      // Never restart before lo: lo is a line start, and re-reading the block
      // left of it could leave lo unchanged forever.
      if (mid - 80 <= lo) fs.seekg(lo);
      else {
        fs.seekg(mid - 80);
        std::getline(fs, line);
      }
      int64_t after = 0;
      const std::string probe = next_probe_key(fs, size, &after);
      if (probe.empty() || target < probe) hi = mid;
      else if (target > probe) lo = after;
      else {
        found = true;
        break;
      }
      if (hi < lo + 40) break;
    }

    if (found) {
      while (std::getline(fs, line)) {
        if (starts_with(line, "sfen ")) break;
        if (line.empty() || is_comment(line)) continue;
        BookPos bp;
        if (!parse_move_line(line, bp)) continue;
        insert_book_pos(*this, target, bp);
      }
      it = book_body.find(target);
      if (it == book_body.end()) it = book_body.emplace(target, PosMoveList()).first;
      finish_moves(it->second);
    }
  }

  if (it != book_body.end())
    for (BookPos& bp : it->second)
      if (bp.bestMove != MOVE_NONE) bp.bestMove = pos.move16_to_move(Move(move16(bp.bestMove)));
  return it;
}

namespace {

void forget_book(MemoryBook& b) {
  b.book_body.clear();
  b.file_name.clear();
  if (b.file_stream.is_open()) b.file_stream.close();
  b.on_the_fly = false;
}

}  // namespace

void load_search_book(MemoryBook& book, const std::string& name, bool on_the_fly, bool quiet_if_missing) {
  if (name == "no_book") {
    forget_book(book);
    return;
  }
  const std::string dir = DataPath::resolve("book", {name});
  const std::string file = dir + "/" + name;
  // Most set-ups have no book: the default one missing is no error. A book
  // the user chose, or one that exists but cannot be read, is.
  if (!DataPath::holds(dir, {name}) && quiet_if_missing) {
    forget_book(book);
    return;
  }
  const bool fresh = file != book.file_name;
  if (read_book(file, book, on_the_fly) == 0 && fresh)
    std::cout << "info string book from " << DataPath::absolute(file) << std::endl;
}

}  // namespace Book
