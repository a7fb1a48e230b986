// Opening book: the text book format, the in-memory book and on-the-fly
// probing of a sorted book file, book construction ("makebook") and the
// choice of a book move at the root.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "shogi.h"

struct Position;

namespace Book {

// First line of every written book.
constexpr const char* BOOK_HEADER = "#TESSARINE-DB2016 1.00";

// One candidate move of a book position.
struct BookPos {
  BookPos() = default;
  BookPos(Move best, Move next, int32_t v, int32_t d, uint64_t n)
      : bestMove(best), nextMove(next), value(v), depth(d), num(n) {}

  Move bestMove = MOVE_NONE;  // MOVE_NONE stands for "none" / "resign"
  Move nextMove = MOVE_NONE;  // expected reply (ponder move), 16-bit form
  int32_t value = 0;
  int32_t depth = 0;
  uint64_t num = 0;  // occurrence count
  float prob = 0;    // num / sum of num over the position; never stored

  // More frequent moves sort first; always used with stable sorts.
  bool operator<(const BookPos& b) const { return num > b.num; }
};
static_assert(sizeof(BookPos) == 32, "BookPos is 32 bytes");

typedef std::vector<BookPos> PosMoveList;
// Key: the SFEN text including the ply number.
typedef std::unordered_map<std::string, PosMoveList> BookType;

struct MemoryBook {
  BookType book_body;
  std::string file_name;  // last file read successfully
  bool on_the_fly = false;
  std::ifstream file_stream;  // open while probing on the fly

  // The entry of pos (moves sorted by num, prob set, bestMove completed for
  // pos), or end(). On the fly, book_body holds only the last probed entry.
  BookType::iterator find(const Position& pos);
  BookType::iterator end() { return book_body.end(); }
  BookType::iterator begin() { return book_body.begin(); }
};

// Copy of sfen without trailing digits, blanks, CR and LF (drops the ply number).
std::string trim_sfen(const std::string& sfen);

// 0 on success or when filename is already loaded; 1 (with an "info string
// Error! : can't read" line) when it cannot be opened.
int read_book(const std::string& filename, MemoryBook& book, bool on_the_fly = false);

// Header, then every non-empty entry with its moves most frequent first.
// sort: keys canonicalised through Position and written in byte order, after
// prepare (when given) has run once the file is open.
int write_book(const std::string& filename, const MemoryBook& book, bool sort = false,
               const std::function<void()>& prepare = nullptr);

// Adds bp under key, or merges it into the move with the same bestMove
// (bp's fields, counts added).
void insert_book_pos(MemoryBook& book, const std::string& key, const BookPos& bp);

// Parses one move line ("7g7f 3c3d 0 32 12"). False for lines with fewer
// than five fields; bad numbers read as 0, undecodable moves as MOVE_NONE.
bool parse_move_line(const std::string& line, BookPos& bp);

// "makebook from_sfen | merge | sort | think ..." (pos: scratch position).
// prepare runs before positions are set from game lines or book keys (the
// front end passes its "isready" step).
void makebook_cmd(Position& pos, std::istringstream& is, const std::function<void()>& prepare);

// "no_book" empties the search's book. Otherwise reads name from the folder
// "book" (resolved by DataPath) into the search's book, on the fly when asked, and names the file
// in an "info string" line when it is newly read. A missing book the user did
// not choose (quiet_if_missing: the option's default) leaves the search
// without a book and prints nothing.
void load_search_book(MemoryBook& book, const std::string& name, bool on_the_fly, bool quiet_if_missing);

// The values of the book options the choice of a book move follows.
struct ProbeOptions {
  bool enabled = true;          // "BookFile" is not "no_book": takes effect at once, the book stays till isready
  int book_moves = 16;          // "BookMoves": last game ply the book is asked at
  bool quantum = false;         // "QuantumBook": draw weighted by the counts
  int depth_limit = 16;         // "BookDepthLimit"
  int eval_diff = 30;           // "BookEvalDiff"
  int eval_black_limit = 0;     // "BookEvalBlackLimit"
  int eval_white_limit = -140;  // "BookEvalWhiteLimit"
};

// The full form of next when it is a legal reply to the legal move best in
// pos, else MOVE_NONE.
Move legal_reply(const Position& pos, Move best, Move next);

// The choice of a move of the list found for pos, by the depth and value
// filters of o, or false. Writes the candidate "info" lines unless silent;
// the draws advance prng.
bool choose_book_move(const Position& pos, const PosMoveList& moves, const ProbeOptions& o, PRNG& prng, bool silent,
                      BookPos& chosen);

}  // namespace Book
