// KPPT sums: full computation and the differential update after a move.
//
// A kpp word holds (board, turn) as two int16 halves; gathers fetch eight
// words at a time and the halves are sign-extended into int32 lanes.
#include "evaluate_kppt.h"

#include <immintrin.h>

#include <cassert>
#include <cstddef>
#include <cstring>

#include "evaluate_material.h"
#include "position.h"

namespace Eval {

namespace {

constexpr int LIST_NB = PIECE_NUMBER_KING;  // pieces 0..37 enter the sums
static_assert(LIST_NB == 38, "kings excluded from the sums");
static_assert(offsetof(EvalFeatureList, black_view) % 32 == 0 && offsetof(EvalFeatureList, white_view) % 32 == 0,
              "feature arrays are vector aligned");

#ifdef __AVX2__
// Per-view accumulators: board and turn halves in separate int32 lanes.
struct KppAcc {
  __m256i board = _mm256_setzero_si256();
  __m256i turn = _mm256_setzero_si256();

  void add_words(__m256i w) {
    board = _mm256_add_epi32(board, _mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16));
    turn = _mm256_add_epi32(turn, _mm256_srai_epi32(w, 16));
  }
  // Sum of the kpp words row[idx[0]] .. row[idx[n - 1]]. The last partial
  // group of eight is one masked gather; its index load may read past n
  // (the lists hold 40 entries), the masked lanes read no table word.
  void add_row(const ValueKpp* row, const BonaPiece* idx, int n) {
    const int* base = reinterpret_cast<const int*>(row);
    int j = 0;
    for (; j + 8 <= n; j += 8)
      add_words(_mm256_i32gather_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(idx + j)), 4));
    if (j < n) {
      const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - j), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
      add_words(_mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base,
                                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(idx + j)), mask, 4));
    }
  }
  std::array<int32_t, 2> total() const {
    // Horizontal sums of both accumulators at once.
    __m256i h = _mm256_hadd_epi32(board, turn);  // b01 b23 t01 t23 | b45 b67 t45 t67
    h = _mm256_hadd_epi32(h, h);                 // b0-3 t0-3 .. | b4-7 t4-7 ..
    const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    return {_mm_cvtsi128_si32(s), _mm_extract_epi32(s, 1)};
  }
};

// Sum of the kkp pairs row[idx[0]] .. row[idx[n - 1]], four pairs per gather.
std::array<int32_t, 2> kkp_row_sum(const ValueKkp* row, const BonaPiece* idx, int n) {
  const long long* base = reinterpret_cast<const long long*>(row);
  __m256i acc = _mm256_setzero_si256();
  int j = 0;
  for (; j + 4 <= n; j += 4)
    acc = _mm256_add_epi32(acc,
                           _mm256_i32gather_epi64(base, _mm_loadu_si128(reinterpret_cast<const __m128i*>(idx + j)), 8));
  if (j < n) {
    // As in KppAcc::add_row: one masked gather for the rest.
    const __m256i mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(n - j), _mm256_setr_epi64x(0, 1, 2, 3));
    acc = _mm256_add_epi32(
        acc, _mm256_mask_i32gather_epi64(_mm256_setzero_si256(), base,
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(idx + j)), mask, 8));
  }
  const __m128i s2 = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  const __m128i s1 = _mm_add_epi32(s2, _mm_unpackhi_epi64(s2, s2));
  return {_mm_cvtsi128_si32(s1), _mm_extract_epi32(s1, 1)};
}

#else

// Portable build: plain sums, one table word at a time.
struct KppAcc {
  int32_t sboard = 0, sturn = 0;

  void add(const ValueKpp& v) {
    sboard += v[0];
    sturn += v[1];
  }
  void add_row(const ValueKpp* row, const BonaPiece* idx, int n) {
    for (int j = 0; j < n; ++j) add(row[idx[j]]);
  }
  std::array<int32_t, 2> total() const { return {sboard, sturn}; }
};

std::array<int32_t, 2> kkp_row_sum(const ValueKkp* row, const BonaPiece* idx, int n) {
  std::array<int32_t, 2> r = {0, 0};
  for (int j = 0; j < n; ++j) {
    r[0] += row[idx[j]][0];
    r[1] += row[idx[j]][1];
  }
  return r;
}

#endif

inline void add_pair(std::array<int32_t, 2>& a, const std::array<int32_t, 2>& b) {
  a[0] += b[0];
  a[1] += b[1];
}
inline void add_pair(std::array<int32_t, 2>& a, const ValueKpp& b) {
  a[0] += b[0];
  a[1] += b[1];
}
inline void sub_pair(std::array<int32_t, 2>& a, const std::array<int32_t, 2>& b) {
  a[0] -= b[0];
  a[1] -= b[1];
}
inline void sub_pair(std::array<int32_t, 2>& a, const ValueKpp& b) {
  a[0] -= b[0];
  a[1] -= b[1];
}

// KPP sum of one king over all pairs j < i of the list.
std::array<int32_t, 2> kpp_all_pairs(const ValueKpp (*pkpp)[KPPT_FEATURE_NB], const BonaPiece* list) {
  KppAcc acc;
  for (int i = 1; i < LIST_NB; ++i) acc.add_row(pkpp[list[i]], list, i);
  return acc.total();
}

// One feature against the whole list, for one king.
std::array<int32_t, 2> kpp_one(const ValueKpp (*pkpp)[KPPT_FEATURE_NB], BonaPiece f, const BonaPiece* list) {
  KppAcc acc;
  acc.add_row(pkpp[f], list, LIST_NB);
  return acc.total();
}

// A king that moves needs its KPP sum over the whole list again. Within one
// search a king usually comes back to a square with only a few pieces
// changed since it stood there: the sum it had there is then brought up to
// date one changed piece at a time, each change two rows (the tables are
// symmetric with a zero diagonal, as the differential update assumes). Kept
// per thread, for the searches begun by KingSumsScope only.
struct KingSquareSums {
  struct alignas(32) Entry {
    BonaPiece list[PIECE_NUMBER_NB];  // the kings' slots are not compared
    std::array<int32_t, 2> sum;
    uint32_t generation;
  };
  uint32_t generation;  // of the running search, 0 while none runs
  uint32_t last_generation;
  Entry entry[COLOR_NB][SQ_NB];
};
thread_local KingSquareSums king_sums;

// Above this many changed pieces the full sum reads fewer table words.
constexpr int KING_SUM_MAX_CHANGES = 8;

// Bit i set: list entries a[i] and b[i] differ, for i < LIST_NB.
uint64_t changed_slots(const BonaPiece* a, const BonaPiece* b) {
#ifdef __AVX2__
  uint64_t same = 0;
  for (int i = 0; i < PIECE_NUMBER_NB; i += 8) {
    const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i y = _mm256_load_si256(reinterpret_cast<const __m256i*>(b + i));
    same |= uint64_t(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(x, y)))) << i;
  }
  return ~same & ((uint64_t(1) << LIST_NB) - 1);
#else
  uint64_t r = 0;
  for (int i = 0; i < LIST_NB; ++i) r |= uint64_t(a[i] != b[i]) << i;
  return r;
#endif
}

// kpp_all_pairs(pkpp, list) for the king of colour c on k (its own view).
std::array<int32_t, 2> king_pairs(Color c, Square k, const ValueKpp (*pkpp)[KPPT_FEATURE_NB], const BonaPiece* list) {
  KingSquareSums& ks = king_sums;
  if (!ks.generation) return kpp_all_pairs(pkpp, list);
  KingSquareSums::Entry& e = ks.entry[c][k];
  std::array<int32_t, 2> sum;
  uint64_t changed;
  if (e.generation == ks.generation &&
      __builtin_popcountll(changed = changed_slots(e.list, list)) <= KING_SUM_MAX_CHANGES) {
    // e.list goes from the old list to the new one piece by piece.
    sum = e.sum;
    while (changed) {
      const int i = __builtin_ctzll(changed);
      changed &= changed - 1;
      sub_pair(sum, kpp_one(pkpp, e.list[i], e.list));
      e.list[i] = list[i];
      add_pair(sum, kpp_one(pkpp, e.list[i], e.list));
    }
  } else {
    sum = kpp_all_pairs(pkpp, list);
    std::memcpy(e.list, list, sizeof(BonaPiece) * LIST_NB);
    e.generation = ks.generation;
  }
  e.sum = sum;
  return sum;
}

// The feature lists as the differential update rewrites them temporarily;
// a private copy keeps the position itself untouched.
struct alignas(32) ListCopy {
  BonaPiece fb[PIECE_NUMBER_NB];
  BonaPiece fw[PIECE_NUMBER_NB];

  explicit ListCopy(const EvalFeatureList& l) {
    std::memcpy(fb, l.black_view, sizeof fb);
    std::memcpy(fw, l.white_view, sizeof fw);
  }
  void put(PieceNumber n, const ExtBonaPiece& f) {
    fb[n] = f.from_black;
    fw[n] = f.from_white;
  }
};

KpptSum pc_sum(Square bk, Square wk, const BonaPiece* fb, const BonaPiece* fw, const ExtBonaPiece& f) {
  KpptSum s{};
  s.kk_kkp = kkp[bk][wk][f.from_black];
  s.bkpp = kpp_one(kpp[bk], f.from_black, fb);
  s.wkpp = kpp_one(kpp[Inv(wk)], f.from_white, fw);
  return s;
}

bool kings_on_board(const Position& pos) { return pos.king_square(BLACK) != SQ_NB && pos.king_square(WHITE) != SQ_NB; }

}  // namespace

KingSumsScope::KingSumsScope() {
  KingSquareSums& ks = king_sums;
  // A new generation drops every entry of earlier searches.
  if (++ks.last_generation == 0) {
    for (auto& row : ks.entry)
      for (auto& e : row) e.generation = 0;
    ks.last_generation = 1;
  }
  ks.generation = ks.last_generation;
}

KingSumsScope::~KingSumsScope() { king_sums.generation = 0; }

Value compute_eval(const Position& pos) {
  StateInfo* st = pos.state();
  KpptSum sum{};
  if (!kings_on_board(pos)) {
    // Nothing to index the king tables with: material alone, the kings left
    // out. A lone king's 15000 would put the value near the mate range.
    Value m = st->material;
    if (pos.king_square(BLACK) != SQ_NB) m -= PieceValue[B_KING];
    if (pos.king_square(WHITE) != SQ_NB) m -= PieceValue[W_KING];
    sum.kk_kkp[0] = m * EVAL_SCALE;
    st->kppt_sum = sum;
    return sum.value(pos.side_to_move());
  }
  const Square bk = pos.king_square(BLACK), wk = pos.king_square(WHITE);
  const EvalFeatureList& l = *pos.eval_list();

  sum.kk_kkp = kk[bk][wk];
  add_pair(sum.kk_kkp, kkp_row_sum(kkp[bk][wk], l.black_view, LIST_NB));
  sum.bkpp = kpp_all_pairs(kpp[bk], l.black_view);
  sum.wkpp = kpp_all_pairs(kpp[Inv(wk)], l.white_view);
  sum.kk_kkp[0] += st->material * EVAL_SCALE;

  st->kppt_sum = sum;
  return sum.value(pos.side_to_move());
}

KpptSum feature_contribution(const Position& pos, const ExtBonaPiece& f) {
  const EvalFeatureList& l = *pos.eval_list();
  return pc_sum(pos.king_square(BLACK), pos.king_square(WHITE), l.black_view, l.white_view, f);
}

void evaluate_body(const Position& pos) {
  StateInfo* now = pos.state();
  const StateInfo* prev = now->previous;
  // A null move copies its parent's record with the sums, so an uncomputed
  // null-move record always has an uncomputed parent and takes this path.
  if (!prev || !prev->kppt_sum.computed() || !kings_on_board(pos)) {
    compute_eval(pos);
    return;
  }

  const Square bk = pos.king_square(BLACK), wk = pos.king_square(WHITE);
  const Square iwk = Inv(wk);
  const MovedPieceInfo& m = now->movedPieces;
  ListCopy list(*pos.eval_list());

  if (m.number[0] < PIECE_NUMBER_KING) {
    const ExtBonaPiece new0 = m.new_piece[0], old0 = m.old_piece[0];
    KpptSum diff = pc_sum(bk, wk, list.fb, list.fw, new0);
    if (m.count == 1) {
      list.put(m.number[0], old0);
      diff -= pc_sum(bk, wk, list.fb, list.fw, old0);
    } else {
      assert(m.count == 2);
      const ExtBonaPiece new1 = m.new_piece[1], old1 = m.old_piece[1];
      diff += pc_sum(bk, wk, list.fb, list.fw, new1);
      // The pair (new0, new1) was counted by both calls.
      sub_pair(diff.bkpp, kpp[bk][new0.from_black][new1.from_black]);
      sub_pair(diff.wkpp, kpp[iwk][new0.from_white][new1.from_white]);
      list.put(m.number[1], old1);
      list.put(m.number[0], old0);
      diff -= pc_sum(bk, wk, list.fb, list.fw, old0);
      diff -= pc_sum(bk, wk, list.fb, list.fw, old1);
      // And (old0, old1) was removed twice.
      add_pair(diff.bkpp, kpp[bk][old0.from_black][old1.from_black]);
      add_pair(diff.wkpp, kpp[iwk][old0.from_white][old1.from_white]);
    }
    diff.kk_kkp[0] += (now->material - prev->material) * EVAL_SCALE;
    now->kppt_sum = prev->kppt_sum + diff;
    return;
  }

  KpptSum sum = prev->kppt_sum;
  sum.kk_kkp = kk[bk][wk];
  sum.kk_kkp[0] += now->material * EVAL_SCALE;

  if (m.number[0] == PIECE_NUMBER_BKING) {
    add_pair(sum.kk_kkp, kkp_row_sum(kkp[bk][wk], list.fb, LIST_NB));
    sum.bkpp = king_pairs(BLACK, bk, kpp[bk], list.fb);
    if (m.count == 2) {
      // The white king's sum still counts the captured piece where it stood.
      add_pair(sum.wkpp, kpp_one(kpp[iwk], m.new_piece[1].from_white, list.fw));
      list.fw[m.number[1]] = m.old_piece[1].from_white;
      const std::array<int32_t, 2> old = kpp_one(kpp[iwk], m.old_piece[1].from_white, list.fw);
      sum.wkpp[0] -= old[0];
      sum.wkpp[1] -= old[1];
    }
  } else {
    assert(m.number[0] == PIECE_NUMBER_WKING);
    // KKP read through the colour-inverted view of the table.
    const std::array<int32_t, 2> inv = kkp_row_sum(kkp[iwk][Inv(bk)], list.fw, LIST_NB);
    sum.kk_kkp[0] -= inv[0];
    sum.kk_kkp[1] += inv[1];
    sum.wkpp = king_pairs(WHITE, iwk, kpp[iwk], list.fw);
    if (m.count == 2) {
      add_pair(sum.bkpp, kpp_one(kpp[bk], m.new_piece[1].from_black, list.fb));
      list.fb[m.number[1]] = m.old_piece[1].from_black;
      const std::array<int32_t, 2> old = kpp_one(kpp[bk], m.old_piece[1].from_black, list.fb);
      sum.bkpp[0] -= old[0];
      sum.bkpp[1] -= old[1];
    }
  }
  now->kppt_sum = sum;
}

void ensure_eval_sums(const Position& pos) {
  if (!pos.state()->kppt_sum.computed()) evaluate_body(pos);
}

Value evaluate(const Position& pos) {
  ensure_eval_sums(pos);
  return pos.state()->kppt_sum.value(pos.side_to_move());
}

}  // namespace Eval
