// Bitboard constants and the effect tables, filled once at start-up.
#include "bitboard.h"

#include <cassert>

namespace {
// Squares are numbered file by file, so one rank is every ninth bit: bits 0, 9 up to 54 in word 0
// for files 1 to 7, bits 0 and 9 in word 1 for files 8 and 9. Shifting by up to 8 gives the other
// ranks and stays within 63 and 18 bits.
constexpr uint64_t RANK1_P0 = 0x40201008040201ULL;
constexpr uint64_t RANK1_P1 = 0x201ULL;
}  // namespace

const Bitboard ZERO_BB(0, 0);
// Bit 63 of word 0 and bits 18 and up of word 1 belong to no square and stay clear. operator~
// masks with these same two values, so a complement compares equal to a set built from squares.
const Bitboard ALL_BB(0x7FFFFFFFFFFFFFFFULL, 0x3FFFFULL);

const Bitboard FILE1_BB(0x1FFULL << 0, 0);
const Bitboard FILE2_BB(0x1FFULL << 9, 0);
const Bitboard FILE3_BB(0x1FFULL << 18, 0);
const Bitboard FILE4_BB(0x1FFULL << 27, 0);
const Bitboard FILE5_BB(0x1FFULL << 36, 0);
const Bitboard FILE6_BB(0x1FFULL << 45, 0);
const Bitboard FILE7_BB(0x1FFULL << 54, 0);
const Bitboard FILE8_BB(0, 0x1FFULL);
const Bitboard FILE9_BB(0, 0x1FFULL << 9);

const Bitboard RANK1_BB(RANK1_P0 << 0, RANK1_P1 << 0);
const Bitboard RANK2_BB(RANK1_P0 << 1, RANK1_P1 << 1);
const Bitboard RANK3_BB(RANK1_P0 << 2, RANK1_P1 << 2);
const Bitboard RANK4_BB(RANK1_P0 << 3, RANK1_P1 << 3);
const Bitboard RANK5_BB(RANK1_P0 << 4, RANK1_P1 << 4);
const Bitboard RANK6_BB(RANK1_P0 << 5, RANK1_P1 << 5);
const Bitboard RANK7_BB(RANK1_P0 << 6, RANK1_P1 << 6);
const Bitboard RANK8_BB(RANK1_P0 << 7, RANK1_P1 << 7);
const Bitboard RANK9_BB(RANK1_P0 << 8, RANK1_P1 << 8);

const Bitboard EnemyField[COLOR_NB] = {
    Bitboard(RANK1_P0 * 7, RANK1_P1 * 7),               // ranks 1-3
    Bitboard((RANK1_P0 * 7) << 6, (RANK1_P1 * 7) << 6)  // ranks 7-9
};

Bitboard FILE_BB[FILE_NB];
Bitboard RANK_BB[RANK_NB];

Bitboard SquareBB[SQ_NB_PLUS1];
Bitboard InFrontBB[COLOR_NB][RANK_NB];
Bitboard StepEffectsBB[SQ_NB_PLUS1][COLOR_NB][PIECE_TYPE_CHECK_NB];
Bitboard LanceEffect[COLOR_NB][SQ_NB_PLUS1][128];
int Slide[SQ_NB_PLUS1];
Bitboard RookEffectMask[SQ_NB_PLUS1];
Bitboard BishopEffectMask[SQ_NB_PLUS1];
int RookEffectIndex[SQ_NB_PLUS1];
int BishopEffectIndex[SQ_NB_PLUS1];
Bitboard RookEffect[ROOK_EFFECT_NB + 1];
Bitboard BishopEffect[BISHOP_EFFECT_NB + 1];
Bitboard BetweenBB[SQ_NB_PLUS1][SQ_NB_PLUS1];
Bitboard LineBB[SQ_NB_PLUS1][SQ_NB_PLUS1];
Bitboard CheckCandidateBB[SQ_NB_PLUS1][CHECK_CAND_SLOT_NB][COLOR_NB];
Bitboard PAWN_DROP_MASK_BB[512][COLOR_NB];

static_assert(sizeof(Bitboard) == 16 && alignof(Bitboard) == 16, "Bitboard is one 128-bit vector");

namespace Effect8 {
// One direction bit per ordered pair of squares, or 0 when they share no line, are the same
// square, or one of them is SQ_NB.
uint8_t direc_table[SQ_NB_PLUS1][SQ_NB_PLUS1];

// Square with wall: the square in bits 0..7 and per-edge counters above it.
// Adding a direction's delta sets a bit of the wall mask exactly when the step
// leaves the board.
constexpr int32_t DirectToDeltaWW_[DIRECT_NB] = {0x107BDF6, 0xFFFDF7,  0xF83DF8,  0x7BFFF,
                                                 -0x7BFFF,  -0xF83DF8, -0xFFFDF7, -0x107BDF6};
constexpr uint32_t SQWW_BORROW_MASK = 0x10842000;
uint32_t sqww_table[SQ_NB_PLUS1];
}  // namespace Effect8

std::ostream& operator<<(std::ostream& os, const Bitboard& b) {
  for (Rank r = RANK_1; r <= RANK_9; ++r) {
    for (File f = FILE_9; f >= FILE_1; --f) os << (b.test(make_square(f, r)) ? " *" : " .");
    os << '\n';
  }
  os << '\n';
  return os;
}

namespace {

// Walk from sq by (df, dr) until the edge, stopping after the first occupied square.
Bitboard walk(Square sq, int df, int dr, const Bitboard& occ) {
  Bitboard b = ZERO_BB;
  int f = file_of(sq) + df, r = rank_of(sq) + dr;
  for (; f >= 0 && f < 9 && r >= 0 && r < 9; f += df, r += dr) {
    Square s = make_square(File(f), Rank(r));
    // The square is added before the occupancy test, so the first blocker belongs to the effect
    // whatever its colour. From square 0 along the file with square 3 occupied, the result is 1,
    // 2, 3.
    b |= s;
    if (occ.test(s)) break;
  }
  return b;
}

Bitboard rook_walk(Square sq, const Bitboard& occ) {
  return walk(sq, 1, 0, occ) | walk(sq, -1, 0, occ) | walk(sq, 0, 1, occ) | walk(sq, 0, -1, occ);
}
Bitboard bishop_walk(Square sq, const Bitboard& occ) {
  return walk(sq, 1, 1, occ) | walk(sq, 1, -1, occ) | walk(sq, -1, 1, occ) | walk(sq, -1, -1, occ);
}

// The two conditions also keep the shift counts valid: 9 * f would reach 72 for the last file, and
// 9 * (f - 7) is negative for the first seven.
Bitboard file_bb(int f) { return Bitboard(f < 7 ? 0x1FFULL << (9 * f) : 0, f < 7 ? 0 : 0x1FFULL << (9 * (f - 7))); }
Bitboard rank_bb(int r) { return Bitboard(RANK1_P0 << r, RANK1_P1 << r); }

// Rank and file through sq without sq and without the edges sq is not on.
Bitboard rook_mask(Square sq) {
  int f = file_of(sq), r = rank_of(sq);
  Bitboard b = (file_bb(f) | rank_bb(r)).and_not(SquareBB[sq]);
  // A piece on the last square of a ray changes nothing, since the walk includes that square and
  // ends there anyway. Leaving it out halves the table. An edge that sq itself stands on must
  // stay, because blockers along it do matter.
  if (f != FILE_1) b = b.and_not(file_bb(FILE_1));
  if (f != FILE_9) b = b.and_not(file_bb(FILE_9));
  if (r != RANK_1) b = b.and_not(rank_bb(RANK_1));
  if (r != RANK_9) b = b.and_not(rank_bb(RANK_9));
  return b;
}

// The diagonals through sq without sq and without any edge square.
Bitboard bishop_mask(Square sq) {
  Bitboard edges = file_bb(FILE_1) | file_bb(FILE_9) | rank_bb(RANK_1) | rank_bb(RANK_9);
  return bishop_walk(sq, ZERO_BB).and_not(edges);
}

// Occupancy number k of a mask: bit l of k selects the l-th mask square.
Bitboard subset(Bitboard mask, int k) {
  Bitboard occ = ZERO_BB;
  for (int l = 0; mask; ++l) {
    // mask is a by-value copy, so popping it leaves the caller's mask intact. With mask squares 1,
    // 2 and 10, k = 5 gives the set 1, 10.
    Square s = mask.pop();
    if (k & (1 << l)) occ |= s;
  }
  return occ;
}

// Gives each square a consecutive block of 2^n entries, n being its mask size, and fills it by
// walking the rays for every subset of the mask. The lookups in the header must compute the same
// index as the store here.
template <typename Walk>
void init_slider(Bitboard* mask, int* index, Bitboard* effect, int total, Bitboard (*mask_of)(Square), Walk walker) {
  int start = 0;
  for (Square sq = SQ_ZERO; sq < SQ_NB; ++sq) {
    mask[sq] = mask_of(sq);
    index[sq] = start;
    const int n = 1 << mask[sq].pop_count();
    // Or-ing the words loses nothing: files 8 and 9 fall on the bits of files 1 and 2, and for
    // these masks the two never hold the same bit. A mask without that property would make
    // different occupancies share an entry.
    const uint64_t m = mask[sq].merge();
    for (int k = 0; k < n; ++k) {
      Bitboard occ = subset(mask[sq], k);
      // The slot comes from pext64 and not from k, because the two orders differ. For a rook on
      // square 0, square 63 is popped last (l = 13, k = 8192), yet it is bit 0 of the merged word,
      // so its slot offset is 1.
      effect[start + pext64(occ.merge(), m)] = walker(sq, occ);
    }
    start += n;
  }
  // The zero mask makes the extracted index 0 for every occupancy, so lookups from SQ_NB read the
  // single empty entry after the last block.
  mask[SQ_NB] = ZERO_BB;
  index[SQ_NB] = start;
  effect[start] = ZERO_BB;
  // For the rook, 4 corners with 14 mask squares, 28 other edge squares with 13 and 49 inner
  // squares with 12 give 65536 + 229376 + 200704 = 495616.
  assert(start == total);
  (void)total;
}

// Squares reached from t by a piece of colour c in step slot x.
Bitboard step(Square t, Color c, int x) { return StepEffectsBB[t][c][x]; }

// Works backwards from the king: first the squares from which a piece would give check, then the
// squares from which it could move there. Blockers are ignored and sliders use empty-board rays,
// so the sets are candidates that still need a real legality and check test.
void init_check_candidates() {
  for (Square k = SQ_ZERO; k < SQ_NB; ++k)
    for (Color c : {BLACK, WHITE}) {
      // Step effects mirror between colours: a piece of c on s reaches t exactly when the same
      // piece of the other colour on t reaches s. Hence all backward steps use them.
      const Color them = ~c;
      const Bitboard Z = EnemyField[c];
      const Bitboard K = kingEffect(k);
      auto E = [&](int x) { return step(k, them, x); };
      // Squares in the promotion zone from which a piece that has just promoted to a gold mover
      // gives check.
      const Bitboard gold_in_z = E(PIECE_TYPE_CHECK_GOLD) & Z;
      Bitboard b;

      // pawn
      b = step_origins(E(PIECE_TYPE_CHECK_PAWN), them, PIECE_TYPE_CHECK_PAWN) |
          step_origins(gold_in_z, them, PIECE_TYPE_CHECK_PAWN);
      // With the king on 36 and BLACK moving, the unpromoted check lands on 37 from 38. Promotions
      // on 27, 28, 37, 45 and 46 add origins 28, 29, 38, 46 and 47.
      CheckCandidateBB[k][CHECK_CAND_PAWN][c] = b;

      // lance: straight lines, plus promotions beside the king inside the zone
      b = E(PIECE_TYPE_CHECK_LANCE);
      if (Z.test(k)) {
        // The square beside the king has the king's rank, so Z.test(k) also settles whether a
        // lance can promote there. The file tests keep k - 9 and k + 9 on the board.
        if (file_of(k) != FILE_1)
          b |= step(k + Effect8::DirectToDelta[Effect8::DIRECT_R], them, PIECE_TYPE_CHECK_LANCE);
        if (file_of(k) != FILE_9)
          b |= step(k + Effect8::DirectToDelta[Effect8::DIRECT_L], them, PIECE_TYPE_CHECK_LANCE);
      }
      CheckCandidateBB[k][CHECK_CAND_LANCE][c] = b;

      // knight
      CheckCandidateBB[k][CHECK_CAND_KNIGHT][c] =
          step_origins(E(PIECE_TYPE_CHECK_KNIGHT) | gold_in_z, them, PIECE_TYPE_CHECK_KNIGHT);

      // silver
      CheckCandidateBB[k][CHECK_CAND_SILVER][c] =
          step_origins(E(PIECE_TYPE_CHECK_SILVER), them, PIECE_TYPE_CHECK_SILVER) |
          step_origins(gold_in_z, them, PIECE_TYPE_CHECK_SILVER) |
          (step_origins(E(PIECE_TYPE_CHECK_GOLD), them, PIECE_TYPE_CHECK_SILVER) & Z);

      // bishop
      const Bitboard diag = bishopStepEffect(k);
      // Promotion is open to a move that ends in the zone or starts in it. The second term covers
      // landing next to the king inside the zone, the third leaving the zone to land there.
      CheckCandidateBB[k][CHECK_CAND_BISHOP][c] = step_origins(diag, them, PIECE_TYPE_CHECK_BISHOP) |
                                                  step_origins(K & Z, them, PIECE_TYPE_CHECK_BISHOP) |
                                                  (step_origins(K, them, PIECE_TYPE_CHECK_BISHOP) & Z);

      // horse
      CheckCandidateBB[k][CHECK_CAND_HORSE][c] =
          step_origins(K | diag, them, PIECE_TYPE_CHECK_BISHOP) | step_origins(K | diag, them, PIECE_TYPE_CHECK_KING);

      // gold, king
      CheckCandidateBB[k][CHECK_CAND_GOLD][c] = step_origins(E(PIECE_TYPE_CHECK_GOLD), them, PIECE_TYPE_CHECK_GOLD);
      CheckCandidateBB[k][CHECK_CAND_KING][c] = step_origins(K, them, PIECE_TYPE_CHECK_KING);

      // Stepping away from the king and back again yields the king's own square, which cannot hold
      // the checking piece.
      for (int x = 0; x < CHECK_CAND_SLOT_NB; ++x)
        CheckCandidateBB[k][x][c] = CheckCandidateBB[k][x][c].and_not(SquareBB[k]);
    }
}

}  // namespace

// The steps depend on their order: set operations with a Square need SquareBB, step 5 uses the
// slider and lance lookups, step 7 uses InFrontBB, step 8 the direction table and step 9 the step
// effects.
void Bitboards::init() {
  using namespace Effect8;

  // 1. squares with wall and the direction table
  for (int f = 0; f < 9; ++f)
    for (int r = 0; r < 9; ++r) sqww_table[f * 9 + r] = uint32_t(0x8400100 - f * 0xFFFDF7 - r * 0x7BFFF);
  for (Square from = SQ_ZERO; from < SQ_NB; ++from)
    for (int d = 0; d < DIRECT_NB; ++d) {
      uint32_t v = sqww_table[from];
      for (;;) {
        // Negative deltas wrap as unsigned, which acts as subtraction. From square 0 (0x8400100),
        // direction L gives 0x7400309, with no mask bit set and low byte 9; direction R gives
        // 0x93FFEF7, which hits the mask and ends the ray.
        v += uint32_t(DirectToDeltaWW_[d]);
        if (v & SQWW_BORROW_MASK) break;
        Square reached = Square(v & 0xFF);
        assert(is_ok(reached));
        direc_table[from][reached] = uint8_t(1 << d);
      }
    }

  // 2. one-square sets
  for (Square sq = SQ_ZERO; sq < SQ_NB; ++sq)
    SquareBB[sq] = sq < 63 ? Bitboard(1ULL << sq, 0) : Bitboard(0, 1ULL << (sq - 63));
  SquareBB[SQ_NB] = ZERO_BB;

  // 3. slider tables, bishop first
  init_slider(BishopEffectMask, BishopEffectIndex, BishopEffect, BISHOP_EFFECT_NB, bishop_mask, bishop_walk);
  init_slider(RookEffectMask, RookEffectIndex, RookEffect, ROOK_EFFECT_NB, rook_mask, rook_walk);

  // 4. lance effects by the occupancy of ranks 2..8 of the lance's file
  for (Square sq = SQ_ZERO; sq < SQ_NB; ++sq) {
    const int f = file_of(sq);
    // The shift skips rank 1, so the 7 bits read by lanceEffect are ranks 2 to 8. Square 40 lies
    // on file index 4: shift 37, bits 37 to 43.
    Slide[sq] = f < 7 ? 9 * f + 1 : 9 * (f - 7) + 1;
  }
  Slide[SQ_NB] = 0;
  for (Color c : {BLACK, WHITE})
    for (Square sq = SQ_ZERO; sq < SQ_NB; ++sq) {
      const File f = file_of(sq);
      for (int i = 0; i < 128; ++i) {
        Bitboard occ = ZERO_BB;
        for (int j = 0; j < 7; ++j)
          if (i & (1 << j)) occ |= make_square(f, Rank(j + 1));
        // Index bits for the lance's own square and those behind it have no influence, so several
        // indexes hold the same set. Lookups can therefore pass the board occupancy unmasked.
        LanceEffect[c][sq][i] = walk(sq, 0, c == BLACK ? -1 : 1, occ);
      }
    }
  // A lookup from SQ_NB still takes its index from word 1 of the occupancy, so all 128 entries
  // must be empty, not just the first.
  for (Color c : {BLACK, WHITE})
    for (int i = 0; i < 128; ++i) LanceEffect[c][SQ_NB][i] = ZERO_BB;

  // 5. fixed step effects
  for (Square sq = SQ_ZERO; sq < SQ_NB; ++sq)
    for (Color c : {BLACK, WHITE}) {
      Bitboard* e = StepEffectsBB[sq][c];
      const int fwd = c == BLACK ? -1 : 1;
      // On a full board each ray stops after one square, which turns the slider lookups into
      // neighbour sets. The pawn step below is a lance effect obtained the same way.
      const Bitboard orth = rookEffect(sq, ALL_BB);
      const Bitboard diag = bishopEffect(sq, ALL_BB);
      e[PIECE_TYPE_CHECK_PAWN] = lanceEffect(c, sq, ALL_BB);
      e[PIECE_TYPE_CHECK_LANCE] = lanceEffect(c, sq, ZERO_BB);
      Bitboard knight = ZERO_BB;
      const int f = file_of(sq), r2 = rank_of(sq) + 2 * fwd;
      if (r2 >= 0 && r2 < 9) {
        if (f > 0) knight |= make_square(File(f - 1), Rank(r2));
        if (f < 8) knight |= make_square(File(f + 1), Rank(r2));
      }
      e[PIECE_TYPE_CHECK_KNIGHT] = knight;
      e[PIECE_TYPE_CHECK_SILVER] = e[PIECE_TYPE_CHECK_PAWN] | diag;
      e[PIECE_TYPE_CHECK_BISHOP] = bishopEffect(sq, ZERO_BB);
      e[PIECE_TYPE_CHECK_ROOK] = rookEffect(sq, ZERO_BB);
      // diagonal neighbours on the rank behind are not gold moves
      const int rb = rank_of(sq) - fwd;
      const Bitboard behind = rb >= 0 && rb < 9 ? rank_bb(rb) : ZERO_BB;
      e[PIECE_TYPE_CHECK_GOLD] = orth | diag.and_not(behind);
      e[PIECE_TYPE_CHECK_KING] = orth | diag;
      e[PIECE_TYPE_CHECK_ROOK_BISHOP] = e[PIECE_TYPE_CHECK_ROOK] | e[PIECE_TYPE_CHECK_BISHOP];
      e[PIECE_TYPE_CHECK_CROSS] = orth;
      e[PIECE_TYPE_CHECK_DIAG] = diag;
      for (int x = PIECE_TYPE_CHECK_DIAG + 1; x < PIECE_TYPE_CHECK_NB; ++x) e[x] = ZERO_BB;
    }
  for (Color c : {BLACK, WHITE})
    for (int x = 0; x < PIECE_TYPE_CHECK_NB; ++x) StepEffectsBB[SQ_NB][c][x] = ZERO_BB;

  // 6. squares in front, files, ranks
  for (int f = 0; f < 9; ++f) FILE_BB[f] = file_bb(f);
  for (int r = 0; r < 9; ++r) RANK_BB[r] = rank_bb(r);
  for (int r = 0; r < 9; ++r) {
    Bitboard b = ZERO_BB, w = ZERO_BB;
    for (int i = 0; i < r; ++i) b |= rank_bb(i);
    for (int i = r + 1; i < 9; ++i) w |= rank_bb(i);
    InFrontBB[BLACK][r] = b;
    InFrontBB[WHITE][r] = w;
  }

  // 7. pawn drop squares by the files that already hold an own pawn
  for (int j = 0; j < 512; ++j) {
    Bitboard b = ZERO_BB;
    for (int f = 0; f < 9; ++f)
      if (!(j & (1 << f))) b |= file_bb(f);
    // The mask also drops the last rank, where a pawn could never move again. For j = 1, BLACK
    // keeps files 2 to 9 on ranks 2 to 9, 64 squares; j = 511 leaves none.
    PAWN_DROP_MASK_BB[j][BLACK] = b & InFrontBB[WHITE][RANK_1];
    PAWN_DROP_MASK_BB[j][WHITE] = b & InFrontBB[BLACK][RANK_9];
  }

  // 8. squares between two squares and the whole line through them
  for (Square s1 = SQ_ZERO; s1 < SQ_NB_PLUS1; ++s1)
    for (Square s2 = SQ_ZERO; s2 < SQ_NB_PLUS1; ++s2) {
      BetweenBB[s1][s2] = LineBB[s1][s2] = ZERO_BB;
      const uint8_t d = (s1 < SQ_NB && s2 < SQ_NB) ? direc_table[s1][s2] : 0;
      if (!d) continue;
      const int dir = lsb32(d);
      const int delta = DirectToDelta[dir];
      // This plain stepping needs no wall test, because a nonzero d guarantees that s2 lies on the
      // ray. For squares 0 and 27 it collects 9 and 18, while LineBB gets the whole rank including
      // both ends.
      for (Square s = s1 + delta; s != s2; s += delta) BetweenBB[s1][s2] |= s;
      Bitboard line = SquareBB[s1];
      for (int half : {dir, 7 - dir}) {  // direction 7 - d is the opposite one
        uint32_t v = sqww_table[s1];
        for (;;) {
          v += uint32_t(DirectToDeltaWW_[half]);
          if (v & SQWW_BORROW_MASK) break;
          line |= Square(v & 0xFF);
        }
      }
      LineBB[s1][s2] = line;
    }

  // 9. candidate origins of checking moves
  init_check_candidates();
}
