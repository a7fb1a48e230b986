#pragma once
// Positions that many tests share.

namespace TestPositions {

// A middle-game position with very many legal moves (the one "matsuri" sets),
// written as the engine writes its SFEN.
constexpr const char* MATSURI_SFEN = "l6nl/5+P1gk/2np1S3/p1p4Pp/3P2Sp1/1PPb2P1P/P5GS1/R8/LN4bKL w RGgsn5p 1";

}  // namespace TestPositions
