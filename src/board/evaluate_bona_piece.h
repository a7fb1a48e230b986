// Evaluation features: every piece of the position named as one BonaPiece,
// once from each side, and the per-position list of the 40 pieces' features.
#pragma once

#include <cstdint>
#include <ostream>

#include "shogi.h"

// Fixed number of each of the 40 pieces, kept for the life of a position.
// clang-format off
enum PieceNumber : int32_t {
  PIECE_NUMBER_PAWN = 0, PIECE_NUMBER_LANCE = 18, PIECE_NUMBER_KNIGHT = 22, PIECE_NUMBER_SILVER = 26,
  PIECE_NUMBER_GOLD = 30, PIECE_NUMBER_BISHOP = 34, PIECE_NUMBER_ROOK = 36,
  PIECE_NUMBER_KING = 38, PIECE_NUMBER_BKING = 38, PIECE_NUMBER_WKING = 39,
  PIECE_NUMBER_ZERO = 0, PIECE_NUMBER_NB = 40
};
// clang-format on
ENABLE_ENUM_OPS(PieceNumber)

// First piece number of each raw kind (index PAWN..GOLD, KING), and one past the last.
// clang-format off
constexpr PieceNumber PieceNumberBegin[PIECE_RAW_NB + 1] = {
    PIECE_NUMBER_NB, PIECE_NUMBER_PAWN, PIECE_NUMBER_LANCE, PIECE_NUMBER_KNIGHT, PIECE_NUMBER_SILVER,
    PIECE_NUMBER_BISHOP, PIECE_NUMBER_ROOK, PIECE_NUMBER_GOLD, PIECE_NUMBER_BKING};
constexpr PieceNumber PieceNumberEnd[PIECE_RAW_NB + 1] = {
    PIECE_NUMBER_NB, PIECE_NUMBER_LANCE, PIECE_NUMBER_KNIGHT, PIECE_NUMBER_SILVER, PIECE_NUMBER_GOLD,
    PIECE_NUMBER_ROOK, PIECE_NUMBER_BKING, PIECE_NUMBER_BISHOP, PIECE_NUMBER_NB};

namespace Eval {

enum BonaPiece : int32_t {
  BP_ZERO = 0,
  BP_HAND_PAWN_OWN = 1, BP_HAND_PAWN_OPP = 20,
  BP_HAND_LANCE_OWN = 39, BP_HAND_LANCE_OPP = 44,
  BP_HAND_KNIGHT_OWN = 49, BP_HAND_KNIGHT_OPP = 54,
  BP_HAND_SILVER_OWN = 59, BP_HAND_SILVER_OPP = 64,
  BP_HAND_GOLD_OWN = 69, BP_HAND_GOLD_OPP = 74,
  BP_HAND_BISHOP_OWN = 79, BP_HAND_BISHOP_OPP = 82,
  BP_HAND_ROOK_OWN = 85, BP_HAND_ROOK_OPP = 88,
  BP_HAND_END = 90,
  BP_PAWN_OWN = 90, BP_PAWN_OPP = 171,
  BP_LANCE_OWN = 252, BP_LANCE_OPP = 333,
  BP_KNIGHT_OWN = 414, BP_KNIGHT_OPP = 495,
  BP_SILVER_OWN = 576, BP_SILVER_OPP = 657,
  BP_GOLD_OWN = 738, BP_GOLD_OPP = 819,
  BP_BISHOP_OWN = 900, BP_BISHOP_OPP = 981,
  BP_HORSE_OWN = 1062, BP_HORSE_OPP = 1143,
  BP_ROOK_OWN = 1224, BP_ROOK_OPP = 1305,
  BP_DRAGON_OWN = 1386, BP_DRAGON_OPP = 1467,
  BP_END = 1548,  // dimension of the KPP/KKP tables
  BP_KING_OWN = 1548, BP_KING_OPP = 1629,
  BP_END_WITH_KINGS = 1710,
};
// clang-format on
ENABLE_ENUM_OPS(BonaPiece)
static_assert(BP_DRAGON_OPP + 81 == BP_END && BP_KING_OPP + 81 == BP_END_WITH_KINGS, "feature ranges");

// One feature seen from Black and from White.
struct ExtBonaPiece {
  BonaPiece from_black;
  BonaPiece from_white;
};
static_assert(sizeof(ExtBonaPiece) == 8, "two 32-bit features");

// Base of each piece code's board range; add sq (black view) or 80 - sq (white view).
extern const ExtBonaPiece kpp_board_index[PIECE_NB];
// Base of each [colour][raw kind] hand range; slot k-1 holds the k-th piece.
extern const ExtBonaPiece kpp_hand_index[COLOR_NB][PIECE_RAW_NB];

// Features of piece pc on sq.
inline ExtBonaPiece board_feature(Piece pc, Square sq) {
  return {kpp_board_index[pc].from_black + int(sq), kpp_board_index[pc].from_white + int(Inv(sq))};
}
// Features of hand slot `slot` (0-based) of colour c's raw kind pr.
inline ExtBonaPiece hand_feature(Color c, Piece pr, int slot) {
  return {kpp_hand_index[c][pr].from_black + slot, kpp_hand_index[c][pr].from_white + slot};
}

// The features a move changed; [0] the moving or dropped piece, [1] the captured one.
struct MovedPieceInfo {
  int32_t count;
  PieceNumber number[2];
  ExtBonaPiece old_piece[2];
  ExtBonaPiece new_piece[2];
};

// Features of the 40 pieces of a position, by piece number, with the reverse index.
struct alignas(32) EvalFeatureList {
  BonaPiece black_view[PIECE_NUMBER_NB];
  BonaPiece white_view[PIECE_NUMBER_NB];
  int32_t number_of[BP_END_WITH_KINGS];  // piece number holding a black-view feature, or -1

  // Feature arrays as the evaluation iterates them (kings at 38 and 39, usually excluded).
  BonaPiece* piece_list_fb() { return black_view; }
  BonaPiece* piece_list_fw() { return white_view; }
  const BonaPiece* piece_list_fb() const { return black_view; }
  const BonaPiece* piece_list_fw() const { return white_view; }

  ExtBonaPiece bona_piece(PieceNumber n) const { return {black_view[n], white_view[n]}; }
  PieceNumber piece_no_of(BonaPiece from_black) const { return PieceNumber(number_of[from_black]); }

  // Empty list: every black feature BP_ZERO, every white one 80, index all -1.
  void clear();
  // Give piece n the features f and index them.
  void put_piece(PieceNumber n, ExtBonaPiece f) {
    black_view[n] = f.from_black;
    white_view[n] = f.from_white;
    number_of[f.from_black] = n;
  }
  void put_piece(PieceNumber n, Piece pc, Square sq) { put_piece(n, board_feature(pc, sq)); }
  void put_piece(PieceNumber n, Color c, Piece pr, int slot) { put_piece(n, hand_feature(c, pr, slot)); }

  // Number of the piece on sq (pc standing there) / in colour c's hand slot.
  PieceNumber piece_no_of_board(Piece pc, Square sq) const {
    return PieceNumber(number_of[kpp_board_index[pc].from_black + int(sq)]);
  }
  PieceNumber piece_no_of_hand(Color c, Piece pr, int slot) const {
    return PieceNumber(number_of[kpp_hand_index[c][pr].from_black + slot]);
  }
};

// Same feature seen from the other side / mirrored left-right; filled by init_mir_inv_tables.
extern BonaPiece inv_piece[BP_END];
extern BonaPiece mir_piece[BP_END];
// Fill inv_piece and mir_piece; returns false if an entry stayed unset.
bool init_mir_inv_tables();

// Square and piece name of a board feature; hand marker, side, kind and slot of a hand feature.
std::ostream& operator<<(std::ostream& os, BonaPiece bp);

}  // namespace Eval
