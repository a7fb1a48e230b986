// Factorised form of the KPPT tables: a few shared terms from which every
// table entry is summed. Learning trains the terms (far fewer than the
// entries, so each one sees much more data) and the repository stores them;
// expansion writes the three tables the search reads.
//
//   kk[bk][wk]       = KK[bk][wk]                      (also colour-symmetric)
//   kkp[bk][wk][f]   = KKP[bk][wk][f] + KP[bk][f] + KP'[Inv(wk)][inv f] + P[f]
//   kpp[k][a][b]     = PP[a][b] + RPP[rel(k, a)][rel(k, b)] + KPP[k][a][b]
//                                                      (0 when a == b)
//
// KP and PP are seen from the king's owner; KP' is KP with its board half
// negated (the white king's terms count against Black). KKP and P are
// colour-symmetric: the entry of the colour-inverted triple holds the same
// pair with the board half negated. KP, PP, KKP and P share each value with
// the file-mirrored entry; PP also with the transposed pair. The expanded
// tables therefore have exactly the symmetries the differential evaluation
// relies on.
//
// RPP and KPP are optional (a table without them holds no elements): RPP
// sees both pieces relative to the king (the offset of a board piece from
// the king's square, a hand piece as it is) and is shared by every king
// square; KPP is the per-king residual on top of it.
//
// Each group is described once (FactorDesc): its size and element type, the
// class of elements that share one value (its symmetries), and the elements
// that sum into one table entry. The canonical elements, the expansion and
// the learner's gradient are all driven from that description.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <istream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "evaluate_bona_piece.h"
#include "evaluate_kppt.h"
#include "shogi.h"

namespace Eval {

enum FactorGroup : int {
  FACTOR_KK,
  FACTOR_KKP,
  FACTOR_KP,
  FACTOR_P,
  FACTOR_PP,
  FACTOR_RPP,
  FACTOR_KPP,
  FACTOR_GROUP_NB,
  FACTOR_BASE_NB = FACTOR_RPP  // the groups of the first file version, always present
};

// The table a group sums into; a term of an entry of kk is indexed by
// (bk, wk), of kkp by (bk, wk, f), of kpp by (k, a, b).
enum FactorTable : int { INTO_KK, INTO_KKP, INTO_KPP };

// Where an element's value lives: its class's canonical element, and -1
// when the element holds that value with the board half negated (0: the
// class is its own negation, so its board half is always zero). An element
// without a value (PP's diagonal) has index NO_FACTOR.
constexpr uint64_t NO_FACTOR = UINT64_MAX;

struct FactorRef {
  uint64_t index;
  int board_sign;
};

// Linear element indices.
constexpr uint64_t kk_index(int bk, int wk) { return uint64_t(bk) * SQ_NB + wk; }
constexpr uint64_t kkp_index(int bk, int wk, int f) { return (uint64_t(bk) * SQ_NB + wk) * KPPT_FEATURE_NB + f; }
constexpr uint64_t kp_index(int k, int f) { return uint64_t(k) * KPPT_FEATURE_NB + f; }
constexpr uint64_t pp_index(int a, int b) { return uint64_t(a) * KPPT_FEATURE_NB + b; }
constexpr uint64_t kpp_index(int k, int a, int b) { return (uint64_t(k) * KPPT_FEATURE_NB + a) * KPPT_FEATURE_NB + b; }

// Features relative to a king: hand features as they are, then per board
// kind (the 18 ranges of 81 squares) the 17 x 17 offsets from the king.
constexpr int REL_OFFSETS = 17 * 17;
constexpr int REL_FE_END = BP_HAND_END + (KPPT_FEATURE_NB - BP_HAND_END) / SQ_NB * REL_OFFSETS;
static_assert(REL_FE_END == 5292, "relative features");
constexpr int relative_feature(int k, int f) {
  if (f < BP_HAND_END) return f;
  const int kind = (f - BP_HAND_END) / SQ_NB, sq = (f - BP_HAND_END) % SQ_NB;
  const int df = sq / 9 - k / 9 + 8, dr = sq % 9 - k % 9 + 8;
  return BP_HAND_END + kind * REL_OFFSETS + df * 17 + dr;
}
// The relative feature of the mirrored position (file offset negated).
constexpr int mirror_relative(int r) {
  if (r < BP_HAND_END) return r;
  const int o = (r - BP_HAND_END) % REL_OFFSETS;
  return r - o + (16 - o / 17) * 17 + o % 17;
}
constexpr uint64_t rpp_index(int ra, int rb) { return uint64_t(ra) * REL_FE_END + rb; }
// relative_feature(k, f) for every king square and feature.
extern const std::array<std::array<uint16_t, KPPT_FEATURE_NB>, SQ_NB> REL_FEATURE;

// A group's description:
//   name, size (elements, canonical or not), wide (int32 halves, else int16),
//   optional (absent unless enabled),
//   table (the table it sums into), king_independent (INTO_KPP: the same
//   terms for every king square);
//   members(i, out): the elements sharing element i's value with their board
//     signs relative to i (at most 4, i first); 0 when i holds no value;
//   terms(x, y, z, out): the elements summing into table entry (x, y, z) with
//     their board signs; at most max_terms.
template <FactorGroup G>
struct FactorDesc;

template <>
struct FactorDesc<FACTOR_KK> {
  static constexpr const char* name = "KK";
  static constexpr uint64_t size = uint64_t(SQ_NB) * SQ_NB;
  static constexpr bool wide = true;
  static constexpr FactorTable table = INTO_KK;
  static constexpr bool king_independent = false;
  static constexpr bool optional = false;
  static constexpr int max_terms = 1;
  // Mirror; colour inversion (kings swapped and inverted) negates.
  static int members(uint64_t i, FactorRef* out);
  static int terms(int bk, int wk, int, FactorRef* t) {
    t[0] = {kk_index(bk, wk), 1};
    return 1;
  }
};

template <>
struct FactorDesc<FACTOR_KKP> {
  static constexpr const char* name = "KKP";
  static constexpr uint64_t size = uint64_t(SQ_NB) * SQ_NB * KPPT_FEATURE_NB;
  static constexpr bool wide = false;
  static constexpr FactorTable table = INTO_KKP;
  static constexpr bool king_independent = false;
  static constexpr bool optional = false;
  static constexpr int max_terms = 1;
  // Mirror; colour inversion negates.
  static int members(uint64_t i, FactorRef* out);
  static int terms(int bk, int wk, int f, FactorRef* t) {
    t[0] = {kkp_index(bk, wk, f), 1};
    return 1;
  }
};

template <>
struct FactorDesc<FACTOR_KP> {
  static constexpr const char* name = "KP";
  static constexpr uint64_t size = uint64_t(SQ_NB) * KPPT_FEATURE_NB;
  static constexpr bool wide = false;
  static constexpr FactorTable table = INTO_KKP;
  static constexpr bool king_independent = false;
  static constexpr bool optional = false;
  static constexpr int max_terms = 2;
  // Mirror.
  static int members(uint64_t i, FactorRef* out);
  // The black king's term, and the white king's seen from White, which
  // counts against Black.
  static int terms(int bk, int wk, int f, FactorRef* t) {
    t[0] = {kp_index(bk, f), 1};
    t[1] = {kp_index(Inv(Square(wk)), inv_piece[f]), -1};
    return 2;
  }
};

template <>
struct FactorDesc<FACTOR_P> {
  static constexpr const char* name = "P";
  static constexpr uint64_t size = KPPT_FEATURE_NB;
  static constexpr bool wide = false;
  static constexpr FactorTable table = INTO_KKP;
  static constexpr bool king_independent = false;
  static constexpr bool optional = false;
  static constexpr int max_terms = 1;
  // Mirror; colour inversion negates.
  static int members(uint64_t i, FactorRef* out);
  static int terms(int, int, int f, FactorRef* t) {
    t[0] = {uint64_t(f), 1};
    return 1;
  }
};

template <>
struct FactorDesc<FACTOR_PP> {
  static constexpr const char* name = "PP";
  static constexpr uint64_t size = uint64_t(KPPT_FEATURE_NB) * KPPT_FEATURE_NB;
  static constexpr bool wide = false;
  static constexpr FactorTable table = INTO_KPP;
  static constexpr bool king_independent = true;
  static constexpr bool optional = false;
  static constexpr int max_terms = 1;
  // Transposition and mirror; no value on the diagonal.
  static int members(uint64_t i, FactorRef* out);
  static int terms(int, int a, int b, FactorRef* t) {
    t[0] = {pp_index(a, b), 1};
    return 1;
  }
};

template <>
struct FactorDesc<FACTOR_RPP> {
  static constexpr const char* name = "RPP";
  static constexpr uint64_t size = uint64_t(REL_FE_END) * REL_FE_END;
  static constexpr bool wide = false;
  static constexpr FactorTable table = INTO_KPP;
  static constexpr bool king_independent = false;
  static constexpr bool optional = true;
  static constexpr int max_terms = 1;
  // Transposition and mirror; no value on the diagonal.
  static int members(uint64_t i, FactorRef* out);
  static int terms(int k, int a, int b, FactorRef* t) {
    t[0] = {rpp_index(REL_FEATURE[k][a], REL_FEATURE[k][b]), 1};
    return 1;
  }
};

template <>
struct FactorDesc<FACTOR_KPP> {
  static constexpr const char* name = "KPP";
  static constexpr uint64_t size = uint64_t(SQ_NB) * KPPT_FEATURE_NB * KPPT_FEATURE_NB;
  static constexpr bool wide = false;
  static constexpr FactorTable table = INTO_KPP;
  static constexpr bool king_independent = false;
  static constexpr bool optional = true;
  static constexpr int max_terms = 1;
  // Transposition and mirror (king and both pieces); no value on the diagonal.
  static int members(uint64_t i, FactorRef* out);
  static int terms(int k, int a, int b, FactorRef* t) {
    t[0] = {kpp_index(k, a, b), 1};
    return 1;
  }
};

// Run f(std::integral_constant<FactorGroup, G>) for every group in order.
template <typename F, int... G>
void for_each_factor_group_in(F&& f, std::integer_sequence<int, G...>) {
  (f(std::integral_constant<FactorGroup, FactorGroup(G)>{}), ...);
}
template <typename F>
void for_each_factor_group(F&& f) {
  for_each_factor_group_in(f, std::make_integer_sequence<int, FACTOR_GROUP_NB>{});
}

// The description's constants, for code that takes the group at run time.
struct FactorGroupInfo {
  const char* name;
  uint64_t size;
  bool wide;
  bool optional;
  FactorTable table;
};

template <int... G>
constexpr std::array<FactorGroupInfo, FACTOR_GROUP_NB> factor_info_of(std::integer_sequence<int, G...>) {
  return {{{FactorDesc<FactorGroup(G)>::name, FactorDesc<FactorGroup(G)>::size, FactorDesc<FactorGroup(G)>::wide,
            FactorDesc<FactorGroup(G)>::optional, FactorDesc<FactorGroup(G)>::table}...}};
}
constexpr std::array<FactorGroupInfo, FACTOR_GROUP_NB> FACTOR_INFO =
    factor_info_of(std::make_integer_sequence<int, FACTOR_GROUP_NB>{});

template <int... G>
constexpr std::array<uint64_t, FACTOR_GROUP_NB> factor_sizes_of(std::integer_sequence<int, G...>) {
  return {{FactorDesc<FactorGroup(G)>::size...}};
}
constexpr std::array<uint64_t, FACTOR_GROUP_NB> FACTOR_SIZE =
    factor_sizes_of(std::make_integer_sequence<int, FACTOR_GROUP_NB>{});
static_assert(FACTOR_SIZE[FACTOR_KKP] == 10156428, "KKP factor size");
static_assert(FACTOR_SIZE[FACTOR_PP] == 2396304, "PP factor size");
static_assert(FACTOR_SIZE[FACTOR_KPP] == uint64_t(SQ_NB) * KPPT_FEATURE_NB * KPPT_FEATURE_NB, "KPP factor size");

// The canonical element of element i of group g (inv_piece and mir_piece
// must be filled).
FactorRef factor_canonical(FactorGroup g, uint64_t i);

template <FactorGroup G>
using FactorElement = std::conditional_t<FactorDesc<G>::wide, std::array<int32_t, 2>, std::array<int16_t, 2>>;

template <typename Seq>
struct FactorStorage;
template <int... G>
struct FactorStorage<std::integer_sequence<int, G...>> {
  using type = std::tuple<std::vector<FactorElement<FactorGroup(G)>>...>;
};

// Quantised terms: every element of every present group holds its value
// (copies and negations filled in), so expansion needs no index
// arithmetic. Optional groups are absent (no elements: zero) until enabled.
struct FactorTables {
  typename FactorStorage<std::make_integer_sequence<int, FACTOR_GROUP_NB>>::type groups;

  FactorTables();
  bool has(FactorGroup g) const;
  void enable(FactorGroup g);  // zero elements when it was absent
  template <FactorGroup G>
  std::vector<FactorElement<G>>& of() {
    return std::get<G>(groups);
  }
  template <FactorGroup G>
  const std::vector<FactorElement<G>>& of() const {
    return std::get<G>(groups);
  }
  // Element i of group g as (board, turn) pairs widened to int32.
  std::array<int32_t, 2> get(FactorGroup g, uint64_t i) const;
  void set(FactorGroup g, uint64_t i, std::array<int32_t, 2> v);  // clamps to the element type
};

// Copy every canonical element's value to the other members of its class
// (negating board halves where the class says so; no-value elements zero).
void complete_factor_classes(FactorTables& t, int nthreads);

// Write the tables of the factors into Eval::kk, kkp and kpp on nthreads
// threads (mapped tables become private copies first).
void expand_factors(const FactorTables& t, int nthreads);

// Canonical elements of group g (counted once, then remembered; the
// optional groups take seconds).
uint64_t factor_canonical_count(FactorGroup g);

// A group's header in the factor and learner-state files: its name (zero
// padded) and the number of its canonical elements.
struct FactorGroupHeader {
  char name[8];
  uint64_t count;
};
static_assert(sizeof(FactorGroupHeader) == 16, "no padding in the header");
FactorGroupHeader factor_group_header(FactorGroup g, uint64_t count);
// The group a header names, -1 when none.
int factor_group_of(const FactorGroupHeader& h);

// The compact file: magic "KPPTFAC2", the number of groups (uint32), then
// per group its header and its canonical elements in index order as
// little-endian (board, turn) pairs (int32 for wide groups, int16
// otherwise). Files of the first version ("KPPTFAC1": the elements of KK,
// KKP, KP, P and PP without headers) are still read. Errors come back as
// text; empty on success.
std::string write_factor_file(const std::string& path, const FactorTables& t);
std::string read_factor_file(const std::string& path, FactorTables& t, int nthreads = 1);

}  // namespace Eval

namespace Eval {

// "evalexpand <factor file> <folder>": the three table files of the factors
// into folder (created if missing), then their checksum.
void evalexpand_cmd(std::istream& is);

}  // namespace Eval
