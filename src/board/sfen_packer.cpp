// Huffman coding of a position into 256 bits and back.
#include "sfen_packer.h"

#include <cstring>

#include "position.h"

// Converts a position to a 256-bit record and reads it back, either as SFEN text or into a
// Position. Writers and readers follow one order and must change together: side to move, two 7-bit
// king squares, the other 79 squares, then hand pieces until the bits run out. Access goes through
// a cursor that advances bit by bit, and running past the end sets an overflow flag that lasts
// until set_data. The decoders test that flag before accepting a result.
constexpr SfenPacker::HuffmanCode SfenPacker::huffman_table[PIECE_RAW_NB];

int SfenPacker::read_one_bit() {
  if (bit_cursor >= 256) {
    overflow = true;
    return 0;
  }
  const int b = (data[bit_cursor >> 3] >> (bit_cursor & 7)) & 1;
  ++bit_cursor;
  return b;
}

void SfenPacker::write_one_bit(int b) {
  if (bit_cursor >= 256) {
    overflow = true;
    return;
  }
  // Only ones are stored, so the buffer must be zeroed before packing. Cursor 10 lands in byte 1,
  // bit 2.
  if (b) data[bit_cursor >> 3] |= uint8_t(1 << (bit_cursor & 7));
  ++bit_cursor;
}

int SfenPacker::read_n_bit(int n) {
  int r = 0;
  for (int i = 0; i < n; ++i) r |= read_one_bit() << i;
  return r;
}

void SfenPacker::write_n_bit(int d, int n) {
  for (int i = 0; i < n; ++i) write_one_bit((d >> i) & 1);
}

// The low three bits of pc give the kind without promotion or colour: W_HORSE (29) yields BISHOP's
// 6-bit code, then 1 for promoted and 1 for white. A king would reduce to 0, the empty square, so
// the caller must skip it.
void SfenPacker::write_board_piece_to_stream(Piece pc) {
  const Piece pr = Piece(pc & 7);
  const HuffmanCode c = huffman_table[pc == NO_PIECE ? NO_PIECE : pr];
  write_n_bit(c.code, c.bits);
  if (pc == NO_PIECE) return;
  if (pr != GOLD) write_one_bit((pc & PIECE_PROMOTE) ? 1 : 0);
  write_one_bit(color_of(pc) == WHITE ? 1 : 0);
}

void SfenPacker::write_hand_piece_to_stream(Piece pc) {
  const Piece pr = Piece(pc & 7);
  const HuffmanCode c = huffman_table[pr];
  write_n_bit(c.code >> 1, c.bits - 1);
  // Keeping this bit, though it is 0 for a hand piece, makes the piece exactly one bit shorter
  // than on the board, which pays for the empty square it leaves. A full set of 40 pieces thus
  // fills 256 bits wherever they stand.
  if (pr != GOLD) write_one_bit(0);
  write_one_bit(color_of(pc) == WHITE ? 1 : 0);
}

// Gathers bits, lowest first, until value and length both match a table entry; no code is a prefix
// of another, so the first match is final. Bits 1,1,0,1 give 0x0b, KNIGHT; in hand, 1,0,1 give 5,
// which is 0x0b >> 1.
Piece SfenPacker::read_raw_kind(Piece first, int dropped_bits, int max_bits) {
  int code = 0, bits = 0;
  for (;;) {
    code |= read_one_bit() << bits;
    ++bits;
    // Tested before the lookup, because a read past the end returns 0 and could seem to complete a
    // code.
    if (overflow || bits > max_bits) {
      overflow = true;
      return NO_PIECE;
    }
    for (int k = first; k < PIECE_RAW_NB; ++k)
      if ((huffman_table[k].code >> dropped_bits) == code && huffman_table[k].bits - dropped_bits == bits)
        return Piece(k);
  }
}

Piece SfenPacker::read_board_piece_from_stream() {
  const Piece pr = read_raw_kind(NO_PIECE, 0, 6);
  // Overflow also ends here, so callers need the flag to tell a broken record from an empty
  // square.
  if (pr == NO_PIECE) return NO_PIECE;
  Piece pc = pr;
  if (pr != GOLD && read_one_bit()) pc = pc + PIECE_PROMOTE;
  if (read_one_bit()) pc = pc + PIECE_WHITE;
  return pc;
}

Piece SfenPacker::read_hand_piece_from_stream() {
  // A hand piece's code is its board code without the leading empty-square bit.
  const Piece pr = read_raw_kind(PAWN, 1, 5);
  if (pr == NO_PIECE) return NO_PIECE;
  if (pr != GOLD) read_one_bit();
  Piece pc = pr;
  if (read_one_bit()) pc = pc + PIECE_WHITE;
  return pc;
}

std::string SfenPacker::unpack(const PackedSfen& sfen) {
  SfenPacker stream;
  PackedSfen copy = sfen;
  stream.set_data(copy.data);
  Piece board[81] = {};
  Hand hands[2] = {HAND_ZERO, HAND_ZERO};
  const Color turn = stream.read_one_bit() ? WHITE : BLACK;
  const int bk = stream.read_n_bit(7), wk = stream.read_n_bit(7);
  if (bk >= SQ_NB || wk >= SQ_NB || bk == wk) return std::string();
  board[bk] = B_KING;
  board[wk] = W_KING;
  for (int sq = 0; sq < SQ_NB; ++sq) {
    if (sq == bk || sq == wk) continue;
    board[sq] = stream.read_board_piece_from_stream();
  }
  // No piece count is stored: the last code must finish exactly on bit 256, and one cut off there
  // sets overflow.
  while (!stream.overflow && stream.bit_cursor < 256) {
    const Piece pc = stream.read_hand_piece_from_stream();
    if (stream.overflow) break;
    add_hand(hands[color_of(pc)], Piece(pc & 7));
  }
  if (stream.overflow) return std::string();
  return Position::sfen_from_rawdata(board, hands, turn, 0);
}

// ---------------------------------------------------------------- Position side

void Position::sfen_pack(PackedSfen& sfen) const {
  std::memset(sfen.data, 0, sizeof(sfen.data));
  SfenPacker stream;
  stream.set_data(sfen.data);
  stream.write_one_bit(sideToMove == WHITE ? 1 : 0);
  stream.write_n_bit(kingSquare[BLACK], 7);
  stream.write_n_bit(kingSquare[WHITE], 7);
  for (Square sq = SQ_ZERO; sq < SQ_NB; ++sq) {
    // The header already places the kings, and the readers skip both squares.
    if (type_of(board[sq]) == KING) continue;
    stream.write_board_piece_to_stream(board[sq]);
  }
  static constexpr Piece order[] = {PAWN, LANCE, KNIGHT, SILVER, BISHOP, ROOK, GOLD};
  // The fixed order gives equal positions identical bytes.
  for (Color c : {BLACK, WHITE})
    for (Piece pr : order)
      for (int n = hand_count(hand[c], pr); n > 0; --n) stream.write_hand_piece_to_stream(make_piece(c, pr));
}

bool Position::set_from_packed_sfen(const PackedSfen& sfen) {
  SfenPacker stream;
  PackedSfen copy = sfen;
  stream.set_data(copy.data);
  reset_for_setup();

  sideToMove = stream.read_one_bit() ? WHITE : BLACK;
  const Square bk = Square(stream.read_n_bit(7)), wk = Square(stream.read_n_bit(7));
  bool ok = bk < SQ_NB && wk < SQ_NB && bk != wk;
  if (ok) {
    put_piece(bk, B_KING);
    evalList.put_piece(PIECE_NUMBER_BKING, B_KING, bk);
    put_piece(wk, W_KING);
    evalList.put_piece(PIECE_NUMBER_WKING, W_KING, wk);
    for (Square sq = SQ_ZERO; ok && sq < SQ_NB; ++sq) {
      if (sq == bk || sq == wk) continue;
      const Piece pc = stream.read_board_piece_from_stream();
      if (pc == NO_PIECE) continue;
      const Piece pr = raw_type_of(pc);
      // Refuses a surplus piece before a number beyond its kind's range reaches evalList.
      if (nextNumber[pr] >= PieceNumberEnd[pr]) {
        ok = false;
        break;
      }
      put_piece(sq, pc);
      evalList.put_piece(nextNumber[pr]++, pc, sq);
    }
    while (ok && !stream.overflow && stream.bit_cursor < 256) {
      const Piece pc = stream.read_hand_piece_from_stream();
      if (stream.overflow) break;
      const Color c = color_of(pc);
      const Piece pr = Piece(pc & 7);
      if (nextNumber[pr] >= PieceNumberEnd[pr]) {
        ok = false;
        break;
      }
      // Must precede add_hand: the count so far is this piece's index, 0 for the first.
      evalList.put_piece(nextNumber[pr]++, c, pr, hand_count(hand[c], pr));
      add_hand(hand[c], pr);
    }
    ok = ok && !stream.overflow;
  }
  if (!ok) {
    // Leave a consistent (empty-board) position rather than a half-read one.
    reset_for_setup();
    sideToMove = BLACK;
  }
  gamePly = 0;
  // Runs after a failure too, on the emptied board.
  finish_setup();
  return ok;
}
