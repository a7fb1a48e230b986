// Factorised form of the KPPT tables: a few shared terms from which every
// table entry is summed. Learning trains the terms (far fewer than the
// entries, so each one sees much more data) and the repository stores them;
// expansion writes the three tables the search reads.
//
//   kk[bk][wk]       = KK[bk][wk]                      (also colour-symmetric)
//   kkp[bk][wk][f]   = KKP[bk][wk][f] + KP[bk][f] + KP'[Inv(wk)][inv f] + P[f]
//   kpp[k][a][b]     = PP[a][b]                        (0 when a == b)
//
// KP and PP are seen from the king's owner; KP' is KP with its board half
// negated (the white king's terms count against Black). KKP and P are
// colour-symmetric: the entry of the colour-inverted triple holds the same
// pair with the board half negated. KP, PP, KKP and P share each value with
// the file-mirrored entry; PP also with the transposed pair. The expanded
// tables therefore have exactly the symmetries the differential evaluation
// relies on.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "evaluate_bona_piece.h"
#include "evaluate_kppt.h"
#include "shogi.h"

namespace Eval {

enum FactorGroup : int { FACTOR_KK, FACTOR_KKP, FACTOR_KP, FACTOR_P, FACTOR_PP, FACTOR_GROUP_NB };

// Elements (board, turn pairs) of each group, canonical or not.
constexpr uint64_t FACTOR_SIZE[FACTOR_GROUP_NB] = {uint64_t(SQ_NB) * SQ_NB, uint64_t(SQ_NB) * SQ_NB* KPPT_FE_END,
                                                   uint64_t(SQ_NB) * KPPT_FE_END, KPPT_FE_END,
                                                   uint64_t(KPPT_FE_END) * KPPT_FE_END};
static_assert(FACTOR_SIZE[FACTOR_KKP] == 10156428, "KKP factor size");
static_assert(FACTOR_SIZE[FACTOR_PP] == 2396304, "PP factor size");

// Where an element's value lives: its class's canonical element, and -1
// when the element holds that value with the board half negated (0: the
// class is its own negation, so its board half is always zero). PP's
// diagonal has no value: index NO_FACTOR.
constexpr uint64_t NO_FACTOR = UINT64_MAX;

struct FactorRef {
  uint64_t index;
  int board_sign;
};

// The canonical element of element i of group g (inv_piece and mir_piece
// must be filled).
FactorRef factor_canonical(FactorGroup g, uint64_t i);

// Linear element indices.
constexpr uint64_t kk_index(int bk, int wk) { return uint64_t(bk) * SQ_NB + wk; }
constexpr uint64_t kkp_index(int bk, int wk, int f) { return (uint64_t(bk) * SQ_NB + wk) * KPPT_FE_END + f; }
constexpr uint64_t kp_index(int k, int f) { return uint64_t(k) * KPPT_FE_END + f; }
constexpr uint64_t pp_index(int a, int b) { return uint64_t(a) * KPPT_FE_END + b; }

// Quantised terms: every element of every group holds its value (copies
// and negations filled in), so expansion needs no index arithmetic.
struct FactorTables {
  std::vector<std::array<int32_t, 2>> kk;
  std::vector<std::array<int16_t, 2>> kkp, kp, p, pp;

  FactorTables();
  // The element storage of group g, as (board, turn) pairs widened to int32.
  std::array<int32_t, 2> get(FactorGroup g, uint64_t i) const;
  void set(FactorGroup g, uint64_t i, std::array<int32_t, 2> v);  // clamps to the element type
};

// Copy every canonical element's value to the other members of its class
// (negating board halves where the class says so; PP's diagonal zero).
void complete_factor_classes(FactorTables& t, int nthreads);

// Write the tables of the factors into Eval::kk, kkp and kpp on nthreads
// threads (mapped tables become private copies first).
void expand_factors(const FactorTables& t, int nthreads);

// The compact file: magic, then the canonical elements of each group in
// index order as little-endian (board, turn) pairs (int32 for KK, int16
// otherwise). Errors come back as text; empty on success.
std::string write_factor_file(const std::string& path, const FactorTables& t);
std::string read_factor_file(const std::string& path, FactorTables& t);

}  // namespace Eval

namespace Eval {

// "evalexpand <factor file> <folder>": the three table files of the factors
// into folder (created if missing), then their checksum.
void evalexpand_cmd(std::istream& is);

}  // namespace Eval
