// Core value types of the engine: colours, squares, pieces, hands, moves,
// values and the repetition kinds, with their text forms.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>

// ---------------------------------------------------------------- Color
enum Color : int { BLACK = 0, WHITE = 1, COLOR_NB = 2 };
constexpr Color operator~(Color c) { return Color(c ^ 1); }

// ---------------------------------------------------------------- File / Rank
enum File : int { FILE_1, FILE_2, FILE_3, FILE_4, FILE_5, FILE_6, FILE_7, FILE_8, FILE_9, FILE_NB };
enum Rank : int { RANK_1, RANK_2, RANK_3, RANK_4, RANK_5, RANK_6, RANK_7, RANK_8, RANK_9, RANK_NB };

// ---------------------------------------------------------------- Square
// square = file * 9 + rank; SQ_NB doubles as "no square".
enum Square : int { SQ_11 = 0, SQ_ZERO = 0, SQ_99 = 80, SQ_NB = 81, SQ_NB_PLUS1 = 82 };

#define ENABLE_ENUM_OPS(T)                                        \
  constexpr T operator+(T a, int b) { return T(int(a) + b); }     \
  constexpr T operator-(T a, int b) { return T(int(a) - b); }     \
  inline T& operator+=(T& a, int b) { return a = T(int(a) + b); } \
  inline T& operator-=(T& a, int b) { return a = T(int(a) - b); } \
  inline T& operator++(T& a) { return a = T(int(a) + 1); }        \
  inline T& operator--(T& a) { return a = T(int(a) - 1); }        \
  inline T operator++(T& a, int) {                                \
    T r = a;                                                      \
    a = T(int(a) + 1);                                            \
    return r;                                                     \
  }                                                               \
  inline T operator--(T& a, int) {                                \
    T r = a;                                                      \
    a = T(int(a) - 1);                                            \
    return r;                                                     \
  }

ENABLE_ENUM_OPS(File)
ENABLE_ENUM_OPS(Rank)
ENABLE_ENUM_OPS(Square)

extern const int SquareToFile[88];
extern const int SquareToRank[88];

constexpr Square make_square(File f, Rank r) { return Square(int(f) * 9 + int(r)); }
inline File file_of(Square sq) { return File(SquareToFile[sq]); }
inline Rank rank_of(Square sq) { return Rank(SquareToRank[sq]); }
constexpr bool is_ok(Square sq) { return sq >= SQ_ZERO && sq < SQ_NB; }
// The same point seen by the other player.
constexpr Square Inv(Square sq) { return Square(80 - int(sq)); }
// File mirror of a square: same rank, file reflected.
constexpr Square Mir(Square s) { return Square((8 - int(s) / 9) * 9 + int(s) % 9); }

// Is rank r inside the promotion zone of colour c?
constexpr bool can_promote(Color c, Rank r) { return c == BLACK ? r <= RANK_3 : r >= RANK_7; }

// ---------------------------------------------------------------- Piece
// clang-format off
enum Piece : int {
  NO_PIECE = 0,
  PAWN = 1, LANCE, KNIGHT, SILVER, BISHOP, ROOK, GOLD, KING,
  PRO_PAWN, PRO_LANCE, PRO_KNIGHT, PRO_SILVER, HORSE, DRAGON, QUEEN,
  PIECE_PROMOTE = 8,
  PIECE_WHITE = 16,
  PIECE_RAW_NB = 8,
  PIECE_HAND_ZERO = PAWN,
  PIECE_HAND_NB = KING,
  B_PAWN = 1, B_LANCE, B_KNIGHT, B_SILVER, B_BISHOP, B_ROOK, B_GOLD, B_KING,
  B_PRO_PAWN, B_PRO_LANCE, B_PRO_KNIGHT, B_PRO_SILVER, B_HORSE, B_DRAGON, B_QUEEN,
  W_PAWN = 17, W_LANCE, W_KNIGHT, W_SILVER, W_BISHOP, W_ROOK, W_GOLD, W_KING,
  W_PRO_PAWN, W_PRO_LANCE, W_PRO_KNIGHT, W_PRO_SILVER, W_HORSE, W_DRAGON, W_QUEEN,
  PIECE_NB = 32
};
// clang-format on
ENABLE_ENUM_OPS(Piece)
static_assert(W_PAWN == B_PAWN + PIECE_WHITE && W_DRAGON == 30, "piece codes");

constexpr Color color_of(Piece pc) { return (pc & PIECE_WHITE) ? WHITE : BLACK; }
constexpr Piece type_of(Piece pc) { return Piece(pc & 15); }
// Kind with the promotion removed (KING stays KING).
constexpr Piece raw_type_of(Piece pc) { return (pc & 15) > KING ? Piece((pc & 15) - PIECE_PROMOTE) : Piece(pc & 15); }
constexpr Piece make_piece(Color c, Piece pt) { return Piece(int(pt) + (c == WHITE ? int(PIECE_WHITE) : 0)); }
constexpr bool is_promoted_piece(Piece pc) { return (pc & 15) > KING; }
constexpr bool can_promote_kind(Piece pt) { return pt >= PAWN && pt <= ROOK; }
// Lance, bishop, rook, horse or dragon (either colour): bits 1 and 2 of code + 1 pick the last four.
constexpr bool has_long_effect(Piece pc) { return type_of(pc) == LANCE || ((int(pc) + 1) & 6) == 6; }

// " PLNSBRGK        plnsbrgk": SFEN letters by piece code.
extern const std::string PieceToCharBW;

// ---------------------------------------------------------------- Hand
enum Hand : uint32_t { HAND_ZERO = 0 };

constexpr int PIECE_BITS[PIECE_HAND_NB + 1] = {0, 0, 8, 12, 16, 20, 24, 28};
constexpr int PIECE_BIT_MASK[PIECE_HAND_NB + 1] = {0, 31, 7, 7, 7, 3, 3, 7};
constexpr uint32_t PIECE_TO_HAND[PIECE_HAND_NB + 1] = {0, 1, 256, 4096, 65536, 1048576, 16777216, 268435456};
constexpr uint32_t HAND_BORROW_MASK = 0x84488820;
static_assert(HAND_BORROW_MASK ==
                  ((1u << 5) | (1u << 11) | (1u << 15) | (1u << 19) | (1u << 22) | (1u << 26) | (1u << 31)),
              "guard bits sit directly above every count field");

constexpr int hand_count(Hand h, Piece pr) { return (h >> PIECE_BITS[pr]) & PIECE_BIT_MASK[pr]; }
constexpr bool hand_exists(Hand h, Piece pr) { return hand_count(h, pr) != 0; }
inline void add_hand(Hand& h, Piece pr, int c = 1) { h = Hand(h + PIECE_TO_HAND[pr] * c); }
inline void sub_hand(Hand& h, Piece pr, int c = 1) { h = Hand(h - PIECE_TO_HAND[pr] * c); }
// a holds at least as many pieces of every kind as b.
constexpr bool hand_is_equal_or_superior(Hand a, Hand b) { return ((a - b) & HAND_BORROW_MASK) == 0; }
// Does the hand hold anything but pawns?
constexpr bool hand_except_pawn_exists(Hand h) { return (h & ~uint32_t(PIECE_BIT_MASK[PAWN])) != 0; }

// Set of kinds present in a hand: bit k-1 for kind k.
enum HandKind : uint32_t { HAND_KIND_PAWN = 1, HAND_KIND_ZERO = 0 };
inline HandKind toHandKind(Hand h) {
  uint32_t r = 0;
  for (Piece pr = PAWN; pr < PIECE_HAND_NB; ++pr)
    if (hand_exists(h, pr)) r |= 1u << (pr - 1);
  return HandKind(r);
}

// ---------------------------------------------------------------- Move
enum Move : uint32_t {
  MOVE_NONE = 0,
  MOVE_NULL = (1 << 7) + 1,    // 129
  MOVE_RESIGN = (2 << 7) + 2,  // 258
  MOVE_WIN = (3 << 7) + 3,     // 387
  MOVE_DROP = 1 << 14,
  MOVE_PROMOTE = 1 << 15,
};
static_assert(MOVE_NULL == 129 && MOVE_RESIGN == 258 && MOVE_WIN == 387, "special moves");

constexpr Square move_to(Move m) { return Square(m & 0x7f); }
constexpr Square move_from(Move m) { return Square((m >> 7) & 0x7f); }
constexpr Piece move_dropped_piece(Move m) { return Piece((m >> 7) & 0x7f); }
constexpr bool is_drop(Move m) { return (m & MOVE_DROP) != 0; }
constexpr bool is_promote(Move m) { return (m & MOVE_PROMOTE) != 0; }
// Origin field equals destination field: MOVE_NONE, MOVE_NULL, ...
// A drop's origin field holds the kind, so P*1b must not count as special.
constexpr bool is_special(Move m) { return !is_drop(m) && move_from(m) == move_to(m); }
constexpr bool is_ok(Move m) { return !is_special(m); }
constexpr uint16_t move16(Move m) { return uint16_t(m); }
// The piece after the move, stored in bits 16..20 of the full form.
constexpr Piece moved_piece_after(Move m) { return Piece((m >> 16) & 31); }
// A full-form move that promotes a pawn; move ordering keeps these with the captures.
constexpr bool is_pawn_promotion(Move m) { return is_promote(m) && (moved_piece_after(m) & 7) == PAWN; }

constexpr Move make_move(Square from, Square to) { return Move(int(to) + (int(from) << 7)); }
constexpr Move make_move_promote(Square from, Square to) { return Move(int(to) + (int(from) << 7) + MOVE_PROMOTE); }
constexpr Move make_move_drop(Piece pt, Square to) { return Move(int(to) + (int(pt) << 7) + MOVE_DROP); }
// Full forms carrying the piece after the move.
constexpr Move make_move(Square from, Square to, Piece pc) { return Move(make_move(from, to) + (uint32_t(pc) << 16)); }
constexpr Move make_move_promote(Square from, Square to, Piece pc) {
  return Move(make_move_promote(from, to) + (uint32_t(pc + PIECE_PROMOTE) << 16));
}
constexpr Move make_move_drop(Piece pt, Square to, Color c) {
  return Move(make_move_drop(pt, to) + (uint32_t(make_piece(c, pt)) << 16));
}

// ---------------------------------------------------------------- Value / Depth
enum Value : int {
  VALUE_ZERO = 0,
  VALUE_DRAW = 0,
  VALUE_MATE = 32000,
  VALUE_INFINITE = 32001,
  VALUE_NONE = 32002,
  VALUE_MATE_IN_MAX_PLY = 31873,
  VALUE_MATED_IN_MAX_PLY = -31873,
  VALUE_SUPERIOR = 28000,
  VALUE_KNOWN_WIN = 30873,
};
constexpr int MAX_PLY = 127;
static_assert(VALUE_MATE_IN_MAX_PLY == VALUE_MATE - MAX_PLY, "mate window is MAX_PLY wide");

constexpr Value operator+(Value a, int b) { return Value(int(a) + b); }
constexpr Value operator-(Value a, int b) { return Value(int(a) - b); }
constexpr Value operator-(Value a) { return Value(-int(a)); }
constexpr Value operator+(Value a, Value b) { return Value(int(a) + int(b)); }
constexpr Value operator-(Value a, Value b) { return Value(int(a) - int(b)); }
constexpr Value operator*(Value a, int b) { return Value(int(a) * b); }
constexpr Value operator*(int a, Value b) { return Value(a * int(b)); }
constexpr Value operator/(Value a, int b) { return Value(int(a) / b); }
inline Value& operator+=(Value& a, int b) { return a = a + b; }
inline Value& operator-=(Value& a, int b) { return a = a - b; }

constexpr Value mate_in(int ply) { return Value(VALUE_MATE - ply); }
constexpr Value mated_in(int ply) { return Value(-VALUE_MATE + ply); }

typedef int Depth;

// ---------------------------------------------------------------- Repetition
enum RepetitionState : int {
  REPETITION_NONE,
  REPETITION_WIN,
  REPETITION_LOSE,
  REPETITION_DRAW,
  REPETITION_SUPERIOR,
  REPETITION_INFERIOR,
  REPETITION_NB
};

// ---------------------------------------------------------------- Text forms
std::string to_usi_string(Move m);
// Text only: no position needed; drops and promotions from the letters.
Move move_from_usi(const std::string& s);
// File digit and rank letter to a square, SQ_NB if not one.
Square usi_to_sq(char f, char r);
std::string to_usi_string(Square sq);

std::ostream& operator<<(std::ostream& os, Move m);
std::ostream& operator<<(std::ostream& os, Piece pc);
std::ostream& operator<<(std::ostream& os, Color c);
std::ostream& operator<<(std::ostream& os, Hand h);
std::ostream& operator<<(std::ostream& os, HandKind hk);
std::ostream& operator<<(std::ostream& os, Square sq);

std::string pretty(File f);
std::string pretty(Rank r);
std::string pretty(Square sq);  // file digit and rank numeral
std::string pretty(Piece pc);   // two-character display cell
std::string pretty(Move m);
std::string pretty(Move m, Piece movedPieceType);

// ---------------------------------------------------------------- PRNG
// 64-bit xorshift-multiply generator.
struct PRNG {
  explicit PRNG(uint64_t seed) : s(seed) {}
  PRNG();  // seeded from std::random_device
  uint64_t rand() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return s * 2685821657736338717ULL;
  }
  template <typename T>
  T rand() {
    return T(rand());
  }
  // Uniform-ish value in [0, n).
  uint64_t rand(uint64_t n) { return rand() % n; }
  uint64_t s;
};

typedef uint64_t Key;
