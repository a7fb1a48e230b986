// Book examination and extraction for "test exambook" / "test bookcheck".
#include "test_book.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_set>

#include "book.h"
#include "command_context.h"
#include "movegen.h"
#include "position.h"
#include "search_limits.h"

// Tests opening lines against a book read from disk. One command replays up to 24 plies of each
// record, skips positions an earlier line has reached, and writes out the prefixes whose first
// book move is valued from -100 to 100. The other walks the book's own moves from the initial
// position and writes a line wherever the book ends. Both replace the front end's state records
// before they set the shared position, and neither restores the earlier position.
void exam_book(Position& pos, std::istringstream&, const CommandContext& ctx) {
  Book::MemoryBook book;
  Book::read_book("book/" + std::string("tessarine_book1.db"), book, ctx.book_on_the_fly);

  const std::string in_name = "book/records2016.sfen", out_name = "book/records2016new.sfen";
  std::ifstream in(in_name);
  std::ofstream out(out_name, std::ios::trunc);
  std::cout << "book examine from " << in_name << " to " << out_name << std::endl;

  std::unordered_set<std::string> seen;
  std::string line;
  for (uint64_t n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The loop's position points into these records until the next "position".
    StateListPtr& states = *ctx.setup_states;
    states = std::make_shared<StateList>();
    pos.set(SFEN_HIRATE);
    std::istringstream ls(line);
    std::string word, prefix;
    int played = 0;
    while (played < 24 && ls >> word) {
      prefix += word + " ";
      if (word == "startpos") {
        pos.set(SFEN_HIRATE);
        continue;
      }
      if (word == "moves") continue;
      const Move m = move_from_usi(pos, word);
      if (m == MOVE_NONE || !is_ok(m)) {
        std::cout << "illegal move : line = " << n << " , move = " << word << std::endl;
        break;
      }
      states->emplace_back();
      pos.do_move(m, states->back(), pos.gives_check(m));
      ++played;
    }

    const std::string sfen = pos.sfen();
    // The key is the position reached, not the moves, so lines that transpose into each other
    // count once.
    if (!seen.insert(sfen).second) {
      std::cout << '_';
      continue;
    }
    auto it = book.find(pos);
    // Prints '.' for no book entry, 'X' for a first move valued outside the range and 'O' for a
    // line kept; -100 and 100 themselves are kept.
    if (it == book.end() || it->second.empty()) std::cout << '.';
    else if (it->second[0].value < -100 || it->second[0].value > 100) std::cout << 'X';
    else {
      out << prefix << std::endl;
      std::cout << 'O';
    }
    std::cout << std::flush;
  }
  std::cout << ".. done!" << std::endl;
}

namespace {

// Deepest line followed: a book with a repetition cycle must not recurse forever.
constexpr int BOOK_CHECK_MAX_PLY = MAX_PLY;

// Depth-first walk that writes one line per leaf. The examined side follows just the first book
// move, its opponent up to four, so two plies begun by that side give at most 1 * 4 = 4 lines.
void book_check(Position& pos, Color side, Book::MemoryBook& book, const std::string& line, std::ofstream& out,
                int ply) {
  auto it = book.find(pos);
  if (it == book.end() || it->second.empty() || ply >= BOOK_CHECK_MAX_PLY) {
    out << line << std::endl;
    return;
  }
  // A copy: the recursion probes the book again.
  const Book::PosMoveList moves = it->second;
  const size_t limit = pos.side_to_move() == side ? 1 : 4;
  // One record serves all the siblings, since each move is undone before the next; deeper calls
  // have their own.
  StateInfo si;
  for (size_t i = 0; i < moves.size() && i < limit; ++i) {
    // The 16-bit book move needs the current position to become a full move, so it is converted
    // before do_move.
    const Move m = pos.move16_to_move(Move(move16(moves[i].bestMove)));
    if (!pos.pseudo_legal<true>(m) || !pos.legal(m)) continue;  // a corrupt entry
    pos.do_move(m, si, pos.gives_check(m));
    book_check(pos, side, book, line + " " + to_usi_string(m), out, ply + 1);
    pos.undo_move(m);
  }
}

}  // namespace

void book_check_cmd(Position& pos, std::istringstream& is, const CommandContext& ctx) {
  std::string turn = "all";
  is >> turn;
  std::cout << "book check start.." << std::endl << "turn = " << turn << std::endl;

  const std::string out_name = "book_records.sfen";
  std::ofstream out(out_name, std::ios::trunc);
  *ctx.setup_states = std::make_shared<StateList>();
  pos.set(SFEN_HIRATE);
  Book::MemoryBook book;
  Book::read_book("book/" + std::string("tessarine_book3.db"), book);

  // With "all" both walks write to the same file, Black's lines first. Any other word runs neither
  // walk.
  if (turn == "black" || turn == "all") book_check(pos, BLACK, book, "startpos moves", out, 0);
  if (turn == "white" || turn == "all") book_check(pos, WHITE, book, "startpos moves", out, 0);
  std::cout << "..done , write to " << out_name << std::endl;
}
