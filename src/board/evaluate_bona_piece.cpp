// Feature numbering tables, the piece list set-up, the mirror/inverse maps and printing.
#include "evaluate_bona_piece.h"

#include <algorithm>

namespace Eval {

// Turns pieces on squares and in hands into evaluation feature numbers, once in Black's view and
// once in White's. The two base tables feed the feature helpers and the piece list, which add a
// square or a hand slot to a base. White piece codes swap the OWN and OPP columns, and the
// promoted small pieces share the gold ranges, so their features cannot be told apart.
// init_mir_inv_tables must run before inv_piece or mir_piece is read, while printing searches the
// base tables backwards.
const ExtBonaPiece kpp_board_index[PIECE_NB] = {
    {BP_ZERO, BP_ZERO},
    {BP_PAWN_OWN, BP_PAWN_OPP},
    {BP_LANCE_OWN, BP_LANCE_OPP},
    {BP_KNIGHT_OWN, BP_KNIGHT_OPP},
    {BP_SILVER_OWN, BP_SILVER_OPP},
    {BP_BISHOP_OWN, BP_BISHOP_OPP},
    {BP_ROOK_OWN, BP_ROOK_OPP},
    {BP_GOLD_OWN, BP_GOLD_OPP},
    {BP_KING_OWN, BP_KING_OPP},
    {BP_GOLD_OWN, BP_GOLD_OPP},
    {BP_GOLD_OWN, BP_GOLD_OPP},
    {BP_GOLD_OWN, BP_GOLD_OPP},
    {BP_GOLD_OWN, BP_GOLD_OPP},
    {BP_HORSE_OWN, BP_HORSE_OPP},
    {BP_DRAGON_OWN, BP_DRAGON_OPP},
    {BP_ZERO, BP_ZERO},
    {BP_ZERO, BP_ZERO},
    {BP_PAWN_OPP, BP_PAWN_OWN},
    {BP_LANCE_OPP, BP_LANCE_OWN},
    {BP_KNIGHT_OPP, BP_KNIGHT_OWN},
    {BP_SILVER_OPP, BP_SILVER_OWN},
    {BP_BISHOP_OPP, BP_BISHOP_OWN},
    {BP_ROOK_OPP, BP_ROOK_OWN},
    {BP_GOLD_OPP, BP_GOLD_OWN},
    {BP_KING_OPP, BP_KING_OWN},
    {BP_GOLD_OPP, BP_GOLD_OWN},
    {BP_GOLD_OPP, BP_GOLD_OWN},
    {BP_GOLD_OPP, BP_GOLD_OWN},
    {BP_GOLD_OPP, BP_GOLD_OWN},
    {BP_HORSE_OPP, BP_HORSE_OWN},
    {BP_DRAGON_OPP, BP_DRAGON_OWN},
    {BP_ZERO, BP_ZERO},
};

const ExtBonaPiece kpp_hand_index[COLOR_NB][PIECE_RAW_NB] = {
    {{BP_ZERO, BP_ZERO},
     {BP_HAND_PAWN_OWN, BP_HAND_PAWN_OPP},
     {BP_HAND_LANCE_OWN, BP_HAND_LANCE_OPP},
     {BP_HAND_KNIGHT_OWN, BP_HAND_KNIGHT_OPP},
     {BP_HAND_SILVER_OWN, BP_HAND_SILVER_OPP},
     {BP_HAND_BISHOP_OWN, BP_HAND_BISHOP_OPP},
     {BP_HAND_ROOK_OWN, BP_HAND_ROOK_OPP},
     {BP_HAND_GOLD_OWN, BP_HAND_GOLD_OPP}},
    {{BP_ZERO, BP_ZERO},
     {BP_HAND_PAWN_OPP, BP_HAND_PAWN_OWN},
     {BP_HAND_LANCE_OPP, BP_HAND_LANCE_OWN},
     {BP_HAND_KNIGHT_OPP, BP_HAND_KNIGHT_OWN},
     {BP_HAND_SILVER_OPP, BP_HAND_SILVER_OWN},
     {BP_HAND_BISHOP_OPP, BP_HAND_BISHOP_OWN},
     {BP_HAND_ROOK_OPP, BP_HAND_ROOK_OWN},
     {BP_HAND_GOLD_OPP, BP_HAND_GOLD_OWN}},
};

void EvalFeatureList::clear() {
  std::fill(std::begin(black_view), std::end(black_view), BP_ZERO);
  // Square 0 with a zero base, seen from White.
  std::fill(std::begin(white_view), std::end(white_view), BonaPiece(80));
  // put_piece writes the new entry and leaves the old one behind, so after a move the index means
  // something only for features that a piece holds now.
  std::fill(std::begin(number_of), std::end(number_of), -1);
}

BonaPiece inv_piece[BP_END];
BonaPiece mir_piece[BP_END];

bool init_mir_inv_tables() {
  // -1 stands for unset, which the last loop uses to prove that the ranges below cover every
  // feature under BP_END.
  std::fill(std::begin(inv_piece), std::end(inv_piece), BonaPiece(-1));
  std::fill(std::begin(mir_piece), std::end(mir_piece), BonaPiece(-1));

  // Hand ranges shifted down by one, so BP_ZERO maps to 19.
  static constexpr int hand_pairs[][3] = {{0, 19, 19}, {38, 43, 5}, {48, 53, 5}, {58, 63, 5},
                                          {68, 73, 5}, {78, 81, 3}, {84, 87, 3}};
  // Each pair swaps two ranges of equal length: own pawn slot 0 is feature 1 and maps to 20, and
  // 20 maps back to 1.
  for (const auto& p : hand_pairs)
    for (int i = 0; i < p[2]; ++i) {
      inv_piece[p[0] + i] = BonaPiece(p[1] + i);
      inv_piece[p[1] + i] = BonaPiece(p[0] + i);
    }
  // A hand has no left or right, so its features mirror to themselves.
  for (int i = 0; i < BP_HAND_END; ++i) mir_piece[i] = BonaPiece(i);

  static constexpr BonaPiece board_pairs[][2] = {
      {BP_PAWN_OWN, BP_PAWN_OPP},     {BP_LANCE_OWN, BP_LANCE_OPP}, {BP_KNIGHT_OWN, BP_KNIGHT_OPP},
      {BP_SILVER_OWN, BP_SILVER_OPP}, {BP_GOLD_OWN, BP_GOLD_OPP},   {BP_BISHOP_OWN, BP_BISHOP_OPP},
      {BP_HORSE_OWN, BP_HORSE_OPP},   {BP_ROOK_OWN, BP_ROOK_OPP},   {BP_DRAGON_OWN, BP_DRAGON_OPP}};
  for (const auto& p : board_pairs)
    for (int sq = 0; sq < SQ_NB; ++sq) {
      // The other side sees the board turned by 180 degrees. An own pawn on square 10 is feature
      // 100 and becomes 171 + 70 = 241.
      inv_piece[p[0] + sq] = BonaPiece(p[1] + (80 - sq));
      inv_piece[p[1] + sq] = BonaPiece(p[0] + (80 - sq));
      // Only the file is reflected and the rank stays: square 10 (file index 1, rank index 1)
      // becomes 7 * 9 + 1 = 64.
      const int mirrored = (8 - sq / 9) * 9 + sq % 9;
      mir_piece[p[0] + sq] = BonaPiece(p[0] + mirrored);
      mir_piece[p[1] + sq] = BonaPiece(p[1] + mirrored);
    }
  for (int i = 0; i < BP_END; ++i)
    if (inv_piece[i] < 0 || mir_piece[i] < 0) return false;
  return true;
}

std::ostream& operator<<(std::ostream& os, BonaPiece bp) {
  if (bp >= BP_HAND_END) {
    // The first matching code wins, so a feature in a gold range prints as a gold even when a
    // promoted piece made it. The zero bases span 0 to 80 and cannot match here.
    for (int pc = 0; pc < PIECE_NB; ++pc) {
      const int base = kpp_board_index[pc].from_black;
      if (bp >= base && bp <= base + 80) {
        const int sq = bp - base;
        os << char('1' + sq / 9) << char('a' + sq % 9) << pretty(Piece(pc));
        break;
      }
    }
    return os;
  }
  if (bp == BP_ZERO) return os;
  for (Piece pr = PAWN; pr < PIECE_HAND_NB; ++pr) {
    // Width of each hand range: 19 pawns, 2 bishops/rooks (+1 unused), 4 others (+1).
    const int width = pr == PAWN ? 19 : (pr == BISHOP || pr == ROOK) ? 3 : 5;
    const int own = kpp_hand_index[BLACK][pr].from_black;
    const int opp = kpp_hand_index[BLACK][pr].from_white;
    if (bp >= own && bp < own + width) return os << "手先" << pretty(pr) << int(bp - own + 1);
    if (bp >= opp && bp < opp + width) return os << "手後" << pretty(pr) << int(bp - opp + 1);
  }
  return os;
}

}  // namespace Eval
