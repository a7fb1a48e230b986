// Piece values by piece code and the full material count of a position.
#pragma once

#include <array>

#include "shogi.h"

struct Position;

namespace Eval {

enum : int {
  PawnValue = 90,
  LanceValue = 315,
  KnightValue = 405,
  SilverValue = 495,
  BishopValue = 855,
  RookValue = 990,
  GoldValue = 540,
  KingValue = 15000,
  ProPawnValue = 540,
  ProLanceValue = 540,
  ProKnightValue = 540,
  ProSilverValue = 540,
  HorseValue = 945,
  DragonValue = 1395
};

// USI scores and the score options ("Contempt", "ResignValue") count a pawn
// as 100; the engine's pawn is PawnValue. Both round toward zero.
constexpr int to_centipawns(int v) { return v * 100 / PawnValue; }
constexpr int from_centipawns(int cp) { return cp * PawnValue / 100; }
static_assert(to_centipawns(-89) == -98 && from_centipawns(-99) == -89, "toward zero");

namespace detail {
// Black codes 0..15; white codes repeat them, negated when Negate.
constexpr std::array<Value, PIECE_NB> make_table(const std::array<int, 16>& black, bool negate) {
  std::array<Value, PIECE_NB> t{};
  for (int i = 0; i < 16; ++i) {
    t[i] = Value(black[i]);
    t[i + 16] = Value(negate ? -black[i] : black[i]);
  }
  return t;
}
}  // namespace detail

// Worth of the piece, from Black's view (white pieces negative).
inline constexpr std::array<Value, PIECE_NB> PieceValue = detail::make_table(
    {0, PawnValue, LanceValue, KnightValue, SilverValue, BishopValue, RookValue, GoldValue, KingValue, ProPawnValue,
     ProLanceValue, ProKnightValue, ProSilverValue, HorseValue, DragonValue, 0},
    true);

// Material swing of capturing the piece: its worth plus the raw piece entering the hand.
inline constexpr std::array<Value, PIECE_NB> CapturePieceValue = detail::make_table(
    {0, PawnValue * 2, LanceValue * 2, KnightValue * 2, SilverValue * 2, BishopValue * 2, RookValue * 2, GoldValue * 2,
     0, ProPawnValue + PawnValue, ProLanceValue + LanceValue, ProKnightValue + KnightValue,
     ProSilverValue + SilverValue, HorseValue + BishopValue, DragonValue + RookValue, 0},
    false);

// Gain of promoting the piece (the promoted code carries the same gain).
inline constexpr std::array<Value, PIECE_NB> ProDiffPieceValue =
    detail::make_table({0, ProPawnValue - PawnValue, ProLanceValue - LanceValue, ProKnightValue - KnightValue,
                        ProSilverValue - SilverValue, HorseValue - BishopValue, DragonValue - RookValue, 0, 0,
                        ProPawnValue - PawnValue, ProLanceValue - LanceValue, ProKnightValue - KnightValue,
                        ProSilverValue - SilverValue, HorseValue - BishopValue, DragonValue - RookValue, 0},
                       false);

static_assert(CapturePieceValue[B_DRAGON] == 2385 && CapturePieceValue[W_PRO_PAWN] == 630, "capture values");
static_assert(ProDiffPieceValue[W_PAWN] == 450 && ProDiffPieceValue[HORSE] == 90, "promotion gains");
static_assert(PieceValue[W_KING] == -15000 && PieceValue[16] == 0 && PieceValue[31] == 0, "piece values");

// Full material count from Black's view: board pieces plus hand differences.
Value material(const Position& pos);

}  // namespace Eval
