// A position in exactly 32 bytes: side to move, king squares, Huffman-coded
// squares and hand pieces (no move number).
#pragma once

#include <cstdint>
#include <string>

#include "shogi.h"

struct PackedSfen {
  uint8_t data[32];
};
static_assert(sizeof(PackedSfen) == 32, "packed positions are 256 bits");

// Bit-stream over the 32 bytes, least significant bit of byte 0 first.
struct SfenPacker {
  struct HuffmanCode {
    uint8_t code;
    uint8_t bits;
  };
  // Indexed by raw kind, 0 being the empty square.
  static constexpr HuffmanCode huffman_table[PIECE_RAW_NB] = {{0x00, 1}, {0x01, 2}, {0x03, 4}, {0x0b, 4},
                                                              {0x07, 4}, {0x1f, 6}, {0x3f, 6}, {0x0f, 5}};

  uint8_t* data = nullptr;
  int bit_cursor = 0;
  // Set when a read or write would leave the 256 bits; the stream then yields zeros.
  bool overflow = false;

  void set_data(uint8_t* d) {
    data = d;
    bit_cursor = 0;
    overflow = false;
  }
  int read_one_bit();
  void write_one_bit(int b);
  int read_n_bit(int n);
  void write_n_bit(int d, int n);

  // A board piece (NO_PIECE for an empty square) / a hand piece, as piece code.
  void write_board_piece_to_stream(Piece pc);
  Piece read_board_piece_from_stream();
  void write_hand_piece_to_stream(Piece pc);
  Piece read_hand_piece_from_stream();
  // The first kind from `first` on whose code, less its last dropped_bits
  // bits, the next bits spell; NO_PIECE with overflow after max_bits.
  Piece read_raw_kind(Piece first, int dropped_bits, int max_bits);

  // SFEN text (move number 0) of a record; empty text for a corrupt record.
  static std::string unpack(const PackedSfen& sfen);
};
