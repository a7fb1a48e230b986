// Text forms of the core types and the tables that go with them.
#include "shogi.h"

#include <random>
#include <sstream>

// 81 squares, then padding so that lookups of SQ_NB and a little beyond stay inside.
#define SQ_FILES(f) f, f, f, f, f, f, f, f, f
// Converts squares, moves, pieces and hands to text, and reads USI squares and moves back. USI
// output is built from ASCII letters, while the pretty functions pick characters out of UTF-8
// strings through utf8_char. Both rely on tables laid out by piece code, so the order of the Piece
// enum and these strings must change together. Longer forms are assembled from shorter ones: a
// move from its squares, a hand from its pieces. The file also defines the file and rank lookup
// tables and the self-seeding PRNG constructor.
const int SquareToFile[88] = {
    SQ_FILES(0), SQ_FILES(1), SQ_FILES(2), SQ_FILES(3), SQ_FILES(4), SQ_FILES(5), SQ_FILES(6), SQ_FILES(7),
    SQ_FILES(8), 0,           0,           0,           0,           0,           0,           0};
#define SQ_RANKS 0, 1, 2, 3, 4, 5, 6, 7, 8
const int SquareToRank[88] = {SQ_RANKS, SQ_RANKS, SQ_RANKS, SQ_RANKS, SQ_RANKS, SQ_RANKS, SQ_RANKS, SQ_RANKS,
                              SQ_RANKS, 0,        0,        0,        0,        0,        0,        0};
#undef SQ_FILES
#undef SQ_RANKS

// White letters start at index 17, matching W_PAWN; the eight blanks cover codes 9 to 16, so
// promoted kinds have no letter here.
const std::string PieceToCharBW(" PLNSBRGK        plnsbrgk");

namespace {

// Character number i of a UTF-8 text (characters, not bytes, are counted).
std::string utf8_char(const char* text, int i) {
  // Bytes are read as unsigned because a plain char may be signed, and a lead byte such as 0xE3
  // would then compare below 0x80 and count as one byte.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  auto len = [](unsigned char c) { return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; };
  for (; *p && i > 0; --i) p += len(*p);
  // An index past the last character gives empty text instead of reading beyond the terminator.
  if (!*p) return std::string();
  return std::string(reinterpret_cast<const char*>(p), len(*p));
}

const char* const FILE_TEXT = "１２３４５６７８９";
const char* const RANK_TEXT = "一二三四五六七八九";
// 33 cells of marker + symbol, indexed by piece code.
const char* const PIECE_CELLS =
    " □ 歩 香 桂 銀 角 飛 金 玉 と 杏 圭 全 馬 龍 菌 王^歩^香^桂^銀^角^飛^金^玉^と^杏^圭^全^馬^龍^菌^王";
// Two ASCII bytes per piece code, so byte 2 * code can be indexed directly; the multi-byte cells
// above need utf8_char.
const char* const PIECE_TEXT = ". P L N S B R G K +P+L+N+S+B+R+G+.p l n s b r g k +p+l+n+s+b+r+g+k";

// Symbol of a piece without its colour marker.
std::string piece_symbol(Piece pc) { return utf8_char(PIECE_CELLS, 2 * int(pc) + 1); }

}  // namespace

// ---------------------------------------------------------------- squares

Square usi_to_sq(char f, char r) {
  if (f < '1' || f > '9' || r < 'a' || r > 'i') return SQ_NB;
  // For "7g" this is 6 * 9 + 6 = 60.
  return Square((f - '1') * 9 + (r - 'a'));
}

std::string to_usi_string(Square sq) {
  if (!is_ok(sq)) return "none";
  return std::string{char('1' + file_of(sq)), char('a' + rank_of(sq))};
}

std::ostream& operator<<(std::ostream& os, Square sq) { return os << to_usi_string(sq); }

// ---------------------------------------------------------------- moves

std::string to_usi_string(Move m) {
  // Special moves have equal origin and destination fields, so they must be caught before those
  // fields are printed as squares.
  if (is_special(m)) {
    switch (m) {
      case MOVE_RESIGN: return "resign";
      case MOVE_WIN: return "win";
      case MOVE_NULL: return "null";
      case MOVE_NONE: return "none";
      default: return "";
    }
  }
  std::string s;
  if (is_drop(m)) {
    std::ostringstream ss;
    // The dropped kind has no colour, so the letter comes out in upper case for both sides, as in
    // "P*5e".
    ss << Piece(move_dropped_piece(m) & 15);
    s = ss.str() + "*";
    s += to_usi_string(move_to(m));
    return s;
  }
  s = to_usi_string(move_from(m)) + to_usi_string(move_to(m));
  if (is_promote(m)) s += "+";
  return s;
}

std::ostream& operator<<(std::ostream& os, Move m) { return os << to_usi_string(m); }

// Builds the short form, without the piece in bits 16 to 20. "7g7f" gives 59 + (60 << 7) = 7739.
// The squares are not checked here, so an unreadable one is carried in the move as SQ_NB.
Move move_from_usi(const std::string& s) {
  if (s.size() < 4) return MOVE_NONE;
  Square to = usi_to_sq(s[2], s[3]);
  bool promote = s.size() == 5 && s[4] == '+';

  if (s[1] == '*') {
    // Only the upper-case letters of the seven hand kinds match; a king or a lower-case letter
    // ends in MOVE_NONE.
    for (int pt = PAWN; pt <= GOLD; ++pt)
      if (PieceToCharBW[pt] == s[0])
        return Move(make_move_drop(Piece(pt), to) | (promote ? uint32_t(MOVE_PROMOTE) : 0u));
    return MOVE_NONE;
  }
  Square from = usi_to_sq(s[0], s[1]);
  // An unreadable origin stays SQ_NB, which no legality check accepts.
  return promote ? make_move_promote(from, to) : make_move(from, to);
}

// ---------------------------------------------------------------- pieces, colours, hands

std::ostream& operator<<(std::ostream& os, Piece pc) {
  std::string s;
  if (pc & 32) s += "D";
  int i = 2 * (int(pc) & 31);
  s += PIECE_TEXT[i];
  // Unpromoted pieces have a blank as second byte, which is left out so that the letter can be
  // joined to other text.
  if (PIECE_TEXT[i + 1] != ' ') s += PIECE_TEXT[i + 1];
  return os << s;
}

std::ostream& operator<<(std::ostream& os, Color c) { return os << (c == BLACK ? "先手" : "後手"); }

std::ostream& operator<<(std::ostream& os, Hand h) {
  for (Piece pr = PAWN; pr < PIECE_HAND_NB; ++pr) {
    int n = hand_count(h, pr);
    if (n == 0) continue;
    os << pretty(pr);
    // A count is shown from two pieces up; a single piece appears as its cell alone.
    if (n > 1) os << n;
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, HandKind hk) {
  for (int b = 0; b < 7; ++b)
    if (hk & (1u << b)) os << pretty(Piece(b + 1));
  return os;
}

// ---------------------------------------------------------------- display helpers

std::string pretty(File f) { return utf8_char(FILE_TEXT, int(f)); }
std::string pretty(Rank r) { return utf8_char(RANK_TEXT, int(r)); }
std::string pretty(Square sq) {
  if (!is_ok(sq)) return "??";  // move fields can hold up to 127
  return pretty(file_of(sq)) + pretty(rank_of(sq));
}
std::string pretty(Piece pc) {
  // The mask keeps the index within the 32 piece codes, ignoring higher bits.
  std::string cell = utf8_char(PIECE_CELLS, 2 * (int(pc) & 31));
  return cell + utf8_char(PIECE_CELLS, 2 * (int(pc) & 31) + 1);
}

std::string pretty(Move m) {
  if (is_drop(m)) return pretty(move_to(m)) + piece_symbol(Piece(move_dropped_piece(m) & 15)) + "打";
  return pretty(move_from(m)) + pretty(move_to(m)) + (is_promote(m) ? "成" : "");
}

// Puts the destination first and the origin in brackets: a pawn move 7g7f reads "７六歩[７七]". Drops
// already name their piece, so movedPieceType is ignored for them.
std::string pretty(Move m, Piece movedPieceType) {
  if (is_drop(m)) return pretty(m);
  return pretty(move_to(m)) + piece_symbol(Piece(movedPieceType & 31)) + (is_promote(m) ? "成" : "") + "[" +
         pretty(move_from(m)) + "]";
}

// ---------------------------------------------------------------- PRNG

PRNG::PRNG() {
  std::random_device rd;
  uint64_t first = rd();
  uint64_t second = rd();
  // Each draw supplies 32 bits, so two are joined to fill the 64-bit state.
  s = (second << 32) | (first & 0xFFFFFFFFULL);
}
