// "makebook": books from game files, merging two books, sorting a book for
// on-the-fly probing.

#include <deque>
#include <initializer_list>
#include <iostream>

#include "book.h"
#include "misc.h"
#include "position.h"

namespace Book {

namespace {

// The file names a sub-command needs: all given, or the one line saying so.
bool names_given(std::initializer_list<const std::string*> names) {
  for (const std::string* n : names)
    if (n->empty()) {
      std::cout << "Error! book name is empty." << std::endl;
      return false;
    }
  return true;
}

// No word may follow the arguments of merge and sort.
bool no_more_words(std::istringstream& is) {
  std::string extra;
  if (!(is >> extra)) return true;
  std::cout << "Error! : Illigal token = " << extra << std::endl;
  return false;
}

void print_usage() {
  std::cout << "usage" << std::endl
            << "> makebook from_sfen book.sfen book.db moves 24" << std::endl
            << "> makebook think book.sfen book.db moves 16 depth 18" << std::endl
            << "> makebook merge book_src1.db book_src2.db book_merged.db" << std::endl
            << "> makebook sort book_src.db book_sorted.db" << std::endl;
}

// Plays one game line from the start position and stores the moves of one
// side (parity 0: black's, 1: white's), each with the reply that followed.
void add_game(Position& pos, MemoryBook& book, const std::string& line, int line_no, int parity, int max_moves,
              bool verbose) {
  std::istringstream is(line);
  std::vector<std::string> words;
  for (std::string w; is >> w;) words.push_back(w);
  size_t w = 0;
  if (w < words.size() && words[w] == "startpos") ++w;
  if (w < words.size() && words[w] == "moves") ++w;

  pos.set(SFEN_HIRATE);
  std::vector<std::pair<std::string, Move>> played;
  std::deque<StateInfo> states;  // stable addresses while the line is played
  if (max_moves >= 0)
    for (; w < words.size(); ++w) {
      Move m = move_from_usi(pos, words[w]);
      if (verbose) std::cout << words[w] << std::endl;
      if (m == MOVE_NONE) {
        std::cout << "illegal move : line = " << line_no << " , " << line << " , move = " << words[w] << std::endl;
        break;
      }
      if (is_special(m)) break;
      played.emplace_back(pos.sfen(), m);
      states.emplace_back();
      pos.do_move(m, states.back());
      if (int(played.size()) > max_moves) break;
    }

  for (size_t j = 0; j + 1 < played.size(); ++j)
    if (int(j % 2) == parity)
      insert_book_pos(book, played[j].first, BookPos(played[j].second, played[j + 1].second, 0, 32, 1));
  // The records point into states; leave the position on its own start record.
  pos.set(SFEN_HIRATE);
}

void from_sfen(Position& pos, std::istringstream& is, const std::function<void()>& prepare) {
  std::string black_file, white_file, out_file;
  is >> black_file >> white_file >> out_file;
  if (!names_given({&black_file, &white_file, &out_file})) return;
  int moves = 16, depth = 24;
  for (std::string token; is >> token;) {
    int* target = token == "moves" ? &moves : token == "depth" ? &depth : nullptr;
    // A value that is no integer is as illegal as an unknown word; a failed
    // read must not silently turn the limit into 0.
    std::string value;
    if (target && is >> value) {
      std::istringstream vs(value);
      char rest;
      if (vs >> *target && !(vs >> rest)) continue;
      token = value;
    }
    std::cout << "Error! : Illigal token = " << token << std::endl;
    return;
  }
  (void)depth;  // accepted for the "think" mode's syntax only

  std::cout << "read sfen moves " << moves << std::endl;
  std::vector<std::string> black_games, white_games;
  read_all_lines(black_file, black_games);
  read_all_lines(white_file, white_games);
  std::cout << "..done" << std::endl;

  if (prepare) prepare();
  std::cout << "parse..";

  MemoryBook result;
  for (size_t k = 0; k < black_games.size(); ++k) {
    std::cout << k << "," << black_games[k] << std::endl;
    add_game(pos, result, black_games[k], int(k + 1), 0, moves, true);
    if (k % 1000 == 0) std::cout << ".";
  }
  std::cout << "done(sente)" << std::endl;
  for (size_t k = 0; k < white_games.size(); ++k) {
    add_game(pos, result, white_games[k], int(k + 1), 1, moves, false);
    if (k % 1000 == 0) std::cout << ".";
  }
  std::cout << "done(gote)" << std::endl;

  std::cout << "write..";
  write_book(out_file, result, false);
  std::cout << "finished." << std::endl;
}

void merge(std::istringstream& is) {
  std::string p, q, r;
  is >> p >> q >> r;
  if (!names_given({&p, &q, &r}) || !no_more_words(is)) return;
  std::cout << "book merge from " << p << " and " << q << " to " << r << std::endl;
  MemoryBook bp, bq;
  if (read_book(p, bp) != 0 || read_book(q, bq) != 0) return;

  std::cout << "merge..";
  MemoryBook result;
  uint64_t same = 0, different = 0;
  for (const auto& e : bp.book_body) {
    auto other = bq.book_body.find(e.first);
    if (other == bq.book_body.end()) {
      result.book_body[e.first] = e.second;
      ++different;
      continue;
    }
    const PosMoveList& a = e.second;
    const PosMoveList& b = other->second;
    bool take_p =
        !a.empty() && (b.empty() || a[0].depth > b[0].depth || (a[0].depth == b[0].depth && a.size() >= b.size()));
    result.book_body[e.first] = take_p ? a : b;
    ++same;
  }
  for (const auto& e : bq.book_body)
    if (!result.book_body.count(e.first)) result.book_body[e.first] = e.second;
  std::cout << "..done" << std::endl;
  std::cout << "same nodes = " << same << " , different nodes =  " << different << std::endl;

  std::cout << "write..";
  write_book(r, result, false);
  std::cout << "..done!" << std::endl;
}

void sort_book(std::istringstream& is, const std::function<void()>& prepare) {
  std::string s, t;
  is >> s >> t;
  if (!names_given({&s, &t}) || !no_more_words(is)) return;
  std::cout << "book sort from " << s << " , write to " << t << std::endl;
  MemoryBook b;
  read_book(s, b);
  std::cout << "write..";
  write_book(t, b, true, prepare);
  std::cout << "..done!" << std::endl;
}

}  // namespace

void makebook_cmd(Position& pos, std::istringstream& is, const std::function<void()>& prepare) {
  std::string token;
  is >> token;
  if (token == "from_sfen") from_sfen(pos, is, prepare);
  else if (token == "merge") merge(is);
  else if (token == "sort") sort_book(is, prepare);
  else if (token == "think") std::cout << "Error!:define EVAL_LEARN and TESSARINE_2016_MID_ENGINE" << std::endl;
  else print_usage();
}

}  // namespace Book
