// The board: piece placement, hands, side to move, piece sets, hash keys,
// the feature list of the evaluation and incremental move making.
#pragma once

#include <atomic>
#include <ostream>
#include <string>

#include "bitboard.h"
#include "evaluate_bona_piece.h"
#include "kppt_sum.h"
#include "sfen_packer.h"
#include "shogi.h"

struct Thread;

// The pin rule: a piece of pinned (pinned to the king on ksq, or blocking a
// line to it) moving from `from` to `to` leaves that line. Every legality and
// discovered-check test uses it.
inline bool leaves_pin_line(Square from, Square to, Square ksq, const Bitboard& pinned) {
  if (!pinned.test(from)) return false;
  const auto d = Effect8::directions_of(from, ksq);
  return !d || d != Effect8::directions_of(to, ksq);
}

// Piece groups of groupBB: horse and dragon sit in their base group and in GROUP_HDK too.
// clang-format off
enum PieceGroup : int {
  GROUP_PAWN, GROUP_LANCE, GROUP_KNIGHT, GROUP_SILVER,
  GROUP_BISHOP_HORSE, GROUP_ROOK_DRAGON,
  GROUP_GOLDS,  // gold and the four promoted minor pieces
  GROUP_HDK,    // king, horse, dragon
  GROUP_NB
};
// clang-format on
// Group of each piece kind 0..15 (GROUP_NB for none and the unused kind 15);
// horse and dragon are also in GROUP_HDK, which toggle_groups adds.
// clang-format off
constexpr PieceGroup PIECE_KIND_GROUP[16] = {
  GROUP_NB, GROUP_PAWN, GROUP_LANCE, GROUP_KNIGHT, GROUP_SILVER, GROUP_BISHOP_HORSE, GROUP_ROOK_DRAGON, GROUP_GOLDS,
  GROUP_HDK, GROUP_GOLDS, GROUP_GOLDS, GROUP_GOLDS, GROUP_GOLDS, GROUP_BISHOP_HORSE, GROUP_ROOK_DRAGON, GROUP_NB};
// clang-format on

namespace Zobrist {
extern Key psq[SQ_NB_PLUS1][PIECE_NB];  // [square][piece code]; row SQ_NB is zero
extern Key hand[COLOR_NB][PIECE_RAW_NB];
constexpr Key zero = 0;
constexpr Key side = 1;  // bit 0 of board_key: WHITE to move
}  // namespace Zobrist

// One record per position of the game or search line, chained backwards.
struct alignas(32) StateInfo {
  int32_t pliesFromNull;
  int32_t continuousCheck[COLOR_NB];  // 2 x consecutive checking moves of each colour
  Bitboard checkersBB;
  Bitboard blockersForKing[COLOR_NB];
  Bitboard pinnersForKing[COLOR_NB];
  Bitboard checkSquares[16];  // by piece kind
  Hand hand;                  // hand of the side to move
  Piece capturedPiece;
  Value material;  // from Black's view
  Eval::KpptSum kppt_sum;
  Eval::MovedPieceInfo movedPieces;
  Key board_key;
  Key hand_key;
  StateInfo* previous;

  Key key() const { return board_key + hand_key; }
};

extern const std::string SFEN_HIRATE;

// SFEN move numbers are clamped to 0 .. MAX_MOVE_NUMBER: far beyond any game,
// and far enough from the int range that ply arithmetic cannot overflow.
constexpr int MAX_MOVE_NUMBER = 1000000;

// Rules of the entering-king declaration, in the order of the option's values.
enum EnteringKingRule : int { EKR_NONE = 0, EKR_24_POINT = 1, EKR_27_POINT = 2, EKR_TRY_RULE = 3 };

struct Position {
 public:
  // Draw the Zobrist keys (seed 20151225); once at start-up.
  static void init();

  Position() { clear(); }
  Position(const Position& pos) { *this = pos; }
  // Copies everything, then takes over the other's current record as startState.
  Position& operator=(const Position& pos);

  void clear();
  // Set from SFEN text; tolerant: malformed text gives whatever the parse produced,
  // but never indexes past the piece numbers (surplus pieces are dropped).
  void set(const std::string& sfen);
  // Empty text when sfen is fit for set(); else a one-line reason
  // (piece counts, king count, rank overflow, side not to move in check).
  static std::string sfen_error(const std::string& sfen);
  std::string sfen() const;
  // SFEN of a raw board, hands, side and move number.
  static std::string sfen_from_rawdata(const Piece board[81], const Hand hands[2], Color turn, int gamePly);

  // ---- packed 32-byte positions
  void sfen_pack(PackedSfen& sfen) const;
  // Returns false (position unusable) for a corrupt record.
  bool set_from_packed_sfen(const PackedSfen& sfen);

  // ---- accessors
  Piece piece_on(Square sq) const { return board[sq]; }
  Bitboard pieces() const { return occupiedBB; }  // all occupied squares
  Bitboard empties() const { return ~occupiedBB; }
  Bitboard pieces(Color c) const { return byColorBB[c]; }
  Bitboard pieces(Color c, PieceGroup g) const { return groupBB[g][c]; }
  Bitboard pieces(PieceGroup g) const { return groupBB[g][BLACK] | groupBB[g][WHITE]; }
  // By exact kind (PAWN..DRAGON; GOLD means the gold group, KING the king square).
  Bitboard pieces(Color c, Piece pr) const;
  Bitboard pieces(Piece pr) const { return pieces(BLACK, pr) | pieces(WHITE, pr); }
  Bitboard pawns(Color c) const { return groupBB[GROUP_PAWN][c]; }
  Bitboard lances(Color c) const { return groupBB[GROUP_LANCE][c]; }
  Bitboard knights(Color c) const { return groupBB[GROUP_KNIGHT][c]; }
  Bitboard silvers(Color c) const { return groupBB[GROUP_SILVER][c]; }
  Bitboard bishop_horse(Color c) const { return groupBB[GROUP_BISHOP_HORSE][c]; }
  Bitboard rook_dragon(Color c) const { return groupBB[GROUP_ROOK_DRAGON][c]; }
  Bitboard golds(Color c) const { return groupBB[GROUP_GOLDS][c]; }  // gold group
  Bitboard hdk(Color c) const { return groupBB[GROUP_HDK][c]; }      // king, horse, dragon
  Bitboard horses(Color c) const { return groupBB[GROUP_BISHOP_HORSE][c] & groupBB[GROUP_HDK][c]; }
  Bitboard dragons(Color c) const { return groupBB[GROUP_ROOK_DRAGON][c] & groupBB[GROUP_HDK][c]; }
  Bitboard bishops(Color c) const { return groupBB[GROUP_BISHOP_HORSE][c].and_not(groupBB[GROUP_HDK][c]); }
  Bitboard rooks(Color c) const { return groupBB[GROUP_ROOK_DRAGON][c].and_not(groupBB[GROUP_HDK][c]); }
  Bitboard horse_dragon(Color c) const { return horses(c) | dragons(c); }

  Hand hand_of(Color c) const { return hand[c]; }
  Color side_to_move() const { return sideToMove; }
  Square king_square(Color c) const { return kingSquare[c]; }
  int game_ply() const { return gamePly; }
  void set_game_ply(int ply) { gamePly = ply; }

  StateInfo* state() const { return st; }
  Bitboard checkers() const { return st->checkersBB; }
  bool in_check() const { return bool(st->checkersBB); }
  Bitboard blockers_for_king(Color c) const { return checked_state()->blockersForKing[c]; }
  Bitboard pinners_for_king(Color c) const { return checked_state()->pinnersForKing[c]; }
  // Squares from which a piece of kind pt of the side to move checks the other king.
  Bitboard check_squares(Piece pt) const { return checked_state()->checkSquares[pt]; }
  Piece captured_piece() const { return st->capturedPiece; }
  Key key() const { return st->key(); }
  Key board_key() const { return st->board_key; }
  Key hand_key() const { return st->hand_key; }
  // Key after move m (used for early TT prefetch); board move or drop, no check info needed.
  Key key_after(Move m) const;
  // The board part of key_after(m) (side to move included, hands left out).
  Key board_key_after(Move m) const;
  Key key_after_null_move() const { return (st->board_key ^ Zobrist::side) + st->hand_key; }

  Eval::EvalFeatureList* eval_list() { return &evalList; }
  const Eval::EvalFeatureList* eval_list() const { return &evalList; }

  Thread* this_thread() const { return thisThread; }
  void set_this_thread(Thread* th) { thisThread = th; }
  uint64_t nodes_searched() const { return nodes.load(std::memory_order_relaxed); }
  void set_nodes_searched(uint64_t n) { nodes.store(n, std::memory_order_relaxed); }

  // Piece on the origin of a board move / the dropped piece, with the mover's colour.
  Piece moved_piece_before(Move m) const {
    return is_drop(m) ? make_piece(sideToMove, move_dropped_piece(m)) : board[move_from(m)];
  }

  // ---- move making
  void do_move(Move m, StateInfo& newSt) { do_move(m, newSt, gives_check(m)); }
  void do_move(Move m, StateInfo& newSt, bool givesCheck);
  void undo_move(Move m);
  void do_null_move(StateInfo& newSt);
  void undo_null_move();

  void set_state(StateInfo* si) const;
  void set_check_info(StateInfo* si) const;

  // ---- attacks, pins, legality
  Bitboard attackers_to(Color c, Square sq, const Bitboard& occ) const;
  Bitboard attackers_to(Color c, Square sq) const { return attackers_to(c, sq, occupiedBB); }
  Bitboard attackers_to(Square sq, const Bitboard& occ) const;
  Bitboard attackers_to(Square sq) const { return attackers_to(sq, occupiedBB); }
  // Does colour c attack sq?
  bool effected_to(Color c, Square sq) const { return bool(attackers_to(c, sq)); }
  // Single blockers between s and c's sliders aimed at it; pinners gets the snipers
  // whose blocker belongs to the other colour of c.
  Bitboard slider_blockers(Color c, Square s, Bitboard& pinners) const;
  // c's pieces pinned to c's king.
  Bitboard pinned_pieces(Color c) const { return checked_state()->blockersForKing[c] & byColorBB[c]; }
  Bitboard pinned_pieces(Color c, Square avoid) const;
  Bitboard pinned_pieces(Color c, Square from, Square to) const;
  bool gives_check(Move m) const;
  // A pseudo-legal move of the side to move is legal: a drop always, the king
  // when it does not step into an attack, any other piece when it keeps to its
  // pin line. pinned: the side's pinned pieces when the caller has them.
  bool legal(Move m, const Bitboard* pinned = nullptr) const;
  // For a checking pawn drop on `to`: false exactly when it would be pawn-drop mate.
  bool legal_drop(Square to) const;
  template <bool All>
  bool pseudo_legal(Move m) const;
  Move move16_to_move(Move m16) const;
  bool capture(Move m) const { return !is_drop(m) && board[move_to(m)] != NO_PIECE; }
  bool capture_or_promotion(Move m) const { return is_promote(m) || capture(m); }
  bool capture_or_pawn_promotion(Move m) const;
  RepetitionState is_repetition(int ply = 16) const;
  bool pos_is_ok() const;

  // ---- entering-king declaration: MOVE_WIN, the king's move onto the try
  // square, or MOVE_NONE
  Move declaration_win(EnteringKingRule rule) const;

  // ---- static exchange evaluation
  bool see_ge(Move m, Value threshold = VALUE_ZERO) const;

  friend std::ostream& operator<<(std::ostream& os, const Position& pos);

 private:
  template <Color Us>
  void do_move_impl(Move m, StateInfo& newSt, bool givesCheck);
  template <Color Us>
  void undo_move_impl(Move m);
  template <Color Us>
  Bitboard checkers_after(const StateInfo* prev, Piece moved, Square from, Square to) const;
  template <Color K>
  void update_pins(const StateInfo* prev, const Bitboard& changed) const;
  // slider_blockers for a known set of snipers of colour c aimed at s.
  Bitboard blockers_of_snipers(Color c, Square s, Bitboard snipers, Bitboard& pinners) const;
  // do_move leaves the check information of its record (blockers, pinners, check
  // squares) pending and keeps the squares the move changed in checkSquares[NO_PIECE],
  // which is empty once the information is filled: perft leaves and many search
  // nodes never read it. Every reader goes through checked_state().
  const StateInfo* checked_state() const {
    if (st->checkSquares[NO_PIECE]) fill_check_info();
    return st;
  }
  void fill_check_info() const;
  void put_piece(Square sq, Piece pc);
  void update_bitboards_on_put(Square sq, Piece pc);
  // A piece of colour c and kind pt appears on or leaves the squares of b.
  void toggle_groups(Color c, Piece pt, const Bitboard& b);
  void toggle_board_move(Color c, Piece pt, Piece movedPt, const Bitboard& fromBB, const Bitboard& toBB);
  // Shared start of set / set_from_packed_sfen, and the common finish.
  void reset_for_setup();
  void finish_setup();

  Bitboard groupBB[GROUP_NB][COLOR_NB];
  Bitboard byColorBB[COLOR_NB];
  Bitboard occupiedBB;
  StateInfo startState;
  Piece board[SQ_NB_PLUS1];  // one guard entry for SQ_NB, always NO_PIECE
  Hand hand[COLOR_NB];
  Color sideToMove;
  Square kingSquare[COLOR_NB];
  int32_t gamePly;

 public:
  // The owning search thread and the node counter (copied with the position).
  Thread* thisThread;
  // Bumped by the owning thread only, summed by others while it searches.
  std::atomic<uint64_t> nodes;
  // clear() and operator= copy the position byte-wise.
  static_assert(std::atomic<uint64_t>::is_always_lock_free && sizeof(std::atomic<uint64_t>) == 8,
                "the counter is a plain word");

 private:
  StateInfo* st;
  Eval::EvalFeatureList evalList;
  // Next free piece number per raw kind during set-up.
  PieceNumber nextNumber[PIECE_RAW_NB + 1];
};

std::ostream& operator<<(std::ostream& os, const Position& pos);

// "resign", "win", or a move legal in pos; otherwise MOVE_NONE.
Move move_from_usi(const Position& pos, const std::string& str);

// Inline: perft and the search ask it for every move they make.
inline bool Position::gives_check(Move m) const {
  const Square to = move_to(m);
  const StateInfo* si = checked_state();
  if (is_drop(m)) return si->checkSquares[move_dropped_piece(m)].test(to);
  if (si->checkSquares[type_of(moved_piece_after(m))].test(to)) return true;
  const Color them = ~sideToMove;
  // A discovered check: our piece that blocks a line to their king leaves it.
  return leaves_pin_line(move_from(m), to, kingSquare[them], si->blockersForKing[them] & byColorBB[sideToMove]);
}

// Inline: the legal generator filters every move through it.
inline bool Position::legal(Move m, const Bitboard* pinned) const {
  if (is_drop(m)) return true;
  const Color us = sideToMove;
  const Square from = move_from(m), to = move_to(m), ksq = kingSquare[us];
  if (from == ksq) return !attackers_to(~us, to, occupiedBB.and_not(SquareBB[from]));
  return !leaves_pin_line(from, to, ksq, pinned ? *pinned : pinned_pieces(us));
}
