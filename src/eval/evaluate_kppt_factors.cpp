// Canonical elements of the factor groups, the compact file and expansion
// into the KPPT tables.
#include "evaluate_kppt_factors.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>

namespace Eval {

namespace {

// Version 1: the canonical elements of KK, KKP, KP, P and PP, no headers.
// Version 2: a group count, then per group its header and its elements.
constexpr char FACTOR_MAGIC_V1[8] = {'K', 'P', 'P', 'T', 'F', 'A', 'C', '1'};
// Both magics are exactly eight bytes with no terminating zero, so they are written and compared
// by size, not as C strings.
constexpr char FACTOR_MAGIC_V2[8] = {'K', 'P', 'P', 'T', 'F', 'A', 'C', '2'};

// The canonical element of a class: the member of smallest index; an
// element's sign is that of the member equal to the canonical one (0 if it
// appears with both signs).
FactorRef canonical_of(const FactorRef* m, int n) {
  // An element without a value has no members; m is then still unset, so this return has to come
  // before m[0] is read.
  if (n == 0) return {NO_FACTOR, 0};
  uint64_t c = m[0].index;
  for (int i = 1; i < n; ++i) c = std::min(c, m[i].index);
  bool plus = false, minus = false;
  // The members may repeat an index, for instance when an element is its own mirror image. With
  // indices 7, 3, 7, 3 and signs +, +, -, - the smallest is 3, seen with both signs, so the result
  // is {3, 0}: a value equal to its own negation has no board half.
  for (int i = 0; i < n; ++i)
    if (m[i].index == c) (m[i].board_sign > 0 ? plus : minus) = true;
  return {c, plus && minus ? 0 : plus ? 1 : -1};
}

template <typename T>
std::array<int32_t, 2> widen(const T& v) {
  return {int32_t(v[0]), int32_t(v[1])};
}

template <typename T>
T clamp_to(int64_t v) {
  // Saturates instead of wrapping: for int16_t, 40000 becomes 32767 and -40000 becomes -32768.
  return T(std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

}  // namespace

int FactorDesc<FACTOR_KK>::members(uint64_t i, FactorRef* m) {
  // Undoes kk_index: i = 100 gives bk = 1 and wk = 19.
  const Square bk = Square(i / SQ_NB), wk = Square(i % SQ_NB);
  m[0] = {kk_index(bk, wk), 1};
  m[1] = {kk_index(Mir(bk), Mir(wk)), 1};
  // Seen with colours swapped, the white king's inverted square takes the black king's place and
  // the reverse, hence the exchanged arguments. The last member is the mirror image of this one.
  m[2] = {kk_index(Inv(wk), Inv(bk)), -1};
  m[3] = {kk_index(Mir(Inv(wk)), Mir(Inv(bk))), -1};
  return 4;
}

int FactorDesc<FACTOR_KKP>::members(uint64_t i, FactorRef* m) {
  const BonaPiece f = BonaPiece(i % KPPT_FEATURE_NB);
  const Square bk = Square(i / KPPT_FEATURE_NB / SQ_NB), wk = Square(i / KPPT_FEATURE_NB % SQ_NB);
  // Reads inv_piece and mir_piece, which must be filled before canonical elements are asked for.
  // The same holds for the other groups indexed by plain features.
  const BonaPiece fi = inv_piece[f];
  m[0] = {kkp_index(bk, wk, f), 1};
  m[1] = {kkp_index(Mir(bk), Mir(wk), mir_piece[f]), 1};
  m[2] = {kkp_index(Inv(wk), Inv(bk), fi), -1};
  m[3] = {kkp_index(Mir(Inv(wk)), Mir(Inv(bk)), mir_piece[fi]), -1};
  return 4;
}

int FactorDesc<FACTOR_KP>::members(uint64_t i, FactorRef* m) {
  const Square k = Square(i / KPPT_FEATURE_NB);
  const BonaPiece f = BonaPiece(i % KPPT_FEATURE_NB);
  m[0] = {kp_index(k, f), 1};
  m[1] = {kp_index(Mir(k), mir_piece[f]), 1};
  // No colour-inverted members here: the white king's view is applied when the terms are summed,
  // where KP enters a second time with its board half negated.
  return 2;
}

int FactorDesc<FACTOR_P>::members(uint64_t i, FactorRef* m) {
  const BonaPiece f = BonaPiece(i);
  // When f equals its inverse or the mirror of its inverse, an index turns up with both signs, and
  // canonical_of reports sign 0 for the class.
  const BonaPiece fi = inv_piece[f];
  m[0] = {uint64_t(f), 1};
  m[1] = {uint64_t(mir_piece[f]), 1};
  m[2] = {uint64_t(fi), -1};
  m[3] = {uint64_t(mir_piece[fi]), -1};
  return 4;
}

int FactorDesc<FACTOR_PP>::members(uint64_t i, FactorRef* m) {
  const BonaPiece a = BonaPiece(i / KPPT_FEATURE_NB), b = BonaPiece(i % KPPT_FEATURE_NB);
  // Zero members makes canonical_of return NO_FACTOR, so the diagonal is left out of the file and
  // complete_factor_classes sets it to zero. Off the diagonal, a = 2, b = 5 is element 3101 and
  // its transpose is 7742; both hold one value.
  if (a == b) return 0;
  const BonaPiece ma = mir_piece[a], mb = mir_piece[b];
  m[0] = {pp_index(a, b), 1};
  m[1] = {pp_index(b, a), 1};
  m[2] = {pp_index(ma, mb), 1};
  m[3] = {pp_index(mb, ma), 1};
  return 4;
}

namespace {

constexpr std::array<std::array<uint16_t, KPPT_FEATURE_NB>, SQ_NB> relative_features() {
  std::array<std::array<uint16_t, KPPT_FEATURE_NB>, SQ_NB> t{};
  // The largest relative feature is REL_FE_END - 1 = 5291, so 16 bits are enough.
  for (int k = 0; k < SQ_NB; ++k)
    for (int f = 0; f < KPPT_FEATURE_NB; ++f) t[k][f] = uint16_t(relative_feature(k, f));
  return t;
}

}  // namespace

// Not constexpr: its 81 x 1548 entries exceed clang's constant-evaluation
// step limit. Filled before main, so every use sees it complete.
const std::array<std::array<uint16_t, KPPT_FEATURE_NB>, SQ_NB> REL_FEATURE = relative_features();

int FactorDesc<FACTOR_RPP>::members(uint64_t i, FactorRef* m) {
  const int a = int(i / REL_FE_END), b = int(i % REL_FE_END);
  // For one king square, different features have different relative features, so a kpp entry lands
  // on this diagonal exactly when its two pieces are the same feature.
  if (a == b) return 0;
  // Mirroring needs no king square here, since only the file offset changes sign. Relative feature
  // 162 has offset part 72 (file step 4, rank step 4); it maps to file step 12, which is 162 - 72
  // + 12 * 17 + 4 = 298.
  const int ma = mirror_relative(a), mb = mirror_relative(b);
  m[0] = {rpp_index(a, b), 1};
  m[1] = {rpp_index(b, a), 1};
  m[2] = {rpp_index(ma, mb), 1};
  m[3] = {rpp_index(mb, ma), 1};
  return 4;
}

int FactorDesc<FACTOR_KPP>::members(uint64_t i, FactorRef* m) {
  const int k = int(i / KPPT_FEATURE_NB / KPPT_FEATURE_NB);
  const BonaPiece a = BonaPiece(i / KPPT_FEATURE_NB % KPPT_FEATURE_NB), b = BonaPiece(i % KPPT_FEATURE_NB);
  if (a == b) return 0;
  // The king is mirrored along with the pieces, so half of the class usually lies in another
  // king's block. A change to one element therefore concerns two blocks of kpp.
  const int mk = Mir(Square(k));
  const BonaPiece ma = mir_piece[a], mb = mir_piece[b];
  m[0] = {kpp_index(k, a, b), 1};
  m[1] = {kpp_index(k, b, a), 1};
  m[2] = {kpp_index(mk, ma, mb), 1};
  m[3] = {kpp_index(mk, mb, ma), 1};
  return 4;
}

FactorRef factor_canonical(FactorGroup g, uint64_t i) {
  assert(g >= 0 && g < FACTOR_GROUP_NB && i < FACTOR_SIZE[g]);
  FactorRef r = {NO_FACTOR, 0};
  // Turns the run-time group into a compile-time one: the lambda is instantiated for each group,
  // and the one whose constant equals g does the work. The methods of FactorTables that take a
  // group select it the same way.
  for_each_factor_group([&](auto G) {
    if (G() != g) return;
    FactorRef m[4];
    r = canonical_of(m, FactorDesc<G()>::members(i, m));
  });
  return r;
}

FactorTables::FactorTables() {
  for_each_factor_group([&](auto G) {
    // Resizing value-initialises the elements, so the base groups start at zero and an optional
    // group stays empty, which is what has() tests.
    if (!FactorDesc<G()>::optional) of<G()>().resize(FactorDesc<G()>::size);
  });
}

bool FactorTables::has(FactorGroup g) const {
  bool present = false;
  for_each_factor_group([&](auto G) {
    if (G() == g) present = !of<G()>().empty();
  });
  return present;
}

void FactorTables::enable(FactorGroup g) {
  for_each_factor_group([&](auto G) {
    // A group that is already present keeps its values.
    if (G() == g && of<G()>().empty()) of<G()>().resize(FactorDesc<G()>::size);
  });
}

std::array<int32_t, 2> FactorTables::get(FactorGroup g, uint64_t i) const {
  assert(g >= 0 && g < FACTOR_GROUP_NB);
  std::array<int32_t, 2> v = {0, 0};
  for_each_factor_group([&](auto G) {
    // An absent optional group reads as (0, 0), whereas set() requires the group to be present.
    if (G() == g && !of<G()>().empty()) v = widen(of<G()>()[i]);
  });
  return v;
}

void FactorTables::set(FactorGroup g, uint64_t i, std::array<int32_t, 2> v) {
  assert(g >= 0 && g < FACTOR_GROUP_NB);
  for_each_factor_group([&](auto G) {
    if (G() != g) return;
    assert(!of<G()>().empty());
    using E = typename FactorElement<G()>::value_type;
    // Only element i is written. The other members of its class keep their old values until
    // complete_factor_classes runs.
    of<G()>()[i] = {clamp_to<E>(v[0]), clamp_to<E>(v[1])};
  });
}

namespace {

// The sum of group G's terms of table entry (x, y, z), added to acc.
template <FactorGroup G, typename Acc>
inline void add_terms(const FactorTables& t, int x, int y, int z, Acc& acc) {
  FactorRef r[FactorDesc<G>::max_terms];
  const int n = FactorDesc<G>::terms(x, y, z, r);
  const auto& v = t.of<G>();
  if (v.empty()) return;  // an absent group adds nothing
  for (int k = 0; k < n; ++k) {
    const auto& e = v[r[k].index];
    acc[0] += int64_t(e[0]) * r[k].board_sign;
    // The sign applies to the board half alone; the turn half is added as it is. KP terms (10, 3)
    // for the black king and (4, 2) for the white one add up to (6, 5).
    acc[1] += int64_t(e[1]);
  }
}

// Every group summing into table T, over entry (x, y, z).
template <FactorTable T>
inline std::array<int64_t, 2> table_entry(const FactorTables& t, int x, int y, int z) {
  std::array<int64_t, 2> acc = {0, 0};
  for_each_factor_group([&](auto G) {
    if constexpr (FactorDesc<G()>::table == T) add_terms<G()>(t, x, y, z, acc);
  });
  return acc;
}

// True when every present group summing into kpp has the same terms for
// every king.
bool kpp_king_independent(const FactorTables& t) {
  bool same = true;
  for_each_factor_group([&](auto G) {
    using D = FactorDesc<G()>;
    // An absent group adds nothing, so it can't make the kings differ. With PP alone, one king's
    // block serves for all of them.
    if (D::table == INTO_KPP && !D::king_independent && t.has(G())) same = false;
  });
  return same;
}

// Group G's terms of the kpp row [k][a], added to acc.
template <FactorGroup G>
inline void add_kpp_row(const FactorTables& t, int k, int a, std::array<int32_t, 2>* acc) {
  const auto& v = t.of<G>();
  if (v.empty()) return;
  for (int b = 0; b < KPPT_FEATURE_NB; ++b) {
    FactorRef r[FactorDesc<G>::max_terms];
    // The terms for a == b are summed like the others; that entry comes out zero because the
    // completed groups hold zero on their diagonals.
    const int n = FactorDesc<G>::terms(k, a, b, r);
    for (int m = 0; m < n; ++m) {
      const auto& e = v[r[m].index];
      acc[b][0] += int32_t(e[0]) * r[m].board_sign;
      acc[b][1] += int32_t(e[1]);
    }
  }
}

// Row by row, in 32 bits: a few int16 terms per entry cannot overflow.
void expand_kpp_block(const FactorTables& t, int k) {
  std::array<std::array<int32_t, 2>, KPPT_FEATURE_NB> acc;
  for (int a = 0; a < KPPT_FEATURE_NB; ++a) {
    acc.fill({0, 0});
    for_each_factor_group([&](auto G) {
      if constexpr (FactorDesc<G()>::table == INTO_KPP) add_kpp_row<G()>(t, k, a, acc.data());
    });
    // Clamping waits until every group has been added, so large terms can cancel: 30000 + 10000 -
    // 10000 stays 30000, while clamping after each step would give 22767.
    for (int b = 0; b < KPPT_FEATURE_NB; ++b)
      kpp[k][a][b] = {clamp_to<int16_t>(acc[b][0]), clamp_to<int16_t>(acc[b][1])};
  }
}

}  // namespace

void expand_factors(const FactorTables& t, int nthreads) {
  // Must come before the first store, because the tables may still be mapped read-only.
  make_tables_writable();
  const bool king_independent = kpp_king_independent(t);
  // Block 0 is finished before the parallel loop starts, since the other iterations copy from it.
  if (king_independent) expand_kpp_block(t, 0);
#pragma omp parallel for schedule(dynamic) num_threads(std::max(nthreads, 1))
  // Each iteration writes only the parts of kk, kkp and kpp that belong to its own bk, so the
  // threads need no locks.
  for (int bk = 0; bk < SQ_NB; ++bk) {
    for (int wk = 0; wk < SQ_NB; ++wk) {
      const std::array<int64_t, 2> v = table_entry<INTO_KK>(t, bk, wk, 0);
      kk[bk][wk] = {int32_t(v[0]), int32_t(v[1])};
      for (int f = 0; f < KPPT_FEATURE_NB; ++f) {
        const std::array<int64_t, 2> e = table_entry<INTO_KKP>(t, bk, wk, f);
        // At most four int16 terms meet here (KKP, KP twice, P), so the sum stays within 4 * 32768
        // = 131072 in size and the narrowing loses nothing.
        kkp[bk][wk][f] = {int32_t(e[0]), int32_t(e[1])};
      }
    }
    // With king-dependent groups present, each king's block is summed separately. Otherwise block
    // 0 is copied, and bk 0 is skipped because it is the source.
    if (!king_independent) expand_kpp_block(t, bk);
    else if (bk != 0) std::memcpy(&kpp[bk][0][0], &kpp[0][0][0], sizeof(kpp[bk]));
  }
}

namespace {

uint64_t count_canonical(FactorGroup g) {
  uint64_t n = 0;
  // Counts the elements that are their own canonical one. NO_FACTOR equals no valid index, so
  // elements without a value don't count.
  for (int64_t i = 0; i < int64_t(FACTOR_SIZE[g]); ++i) n += factor_canonical(g, uint64_t(i)).index == uint64_t(i);
  return n;
}

}  // namespace

uint64_t factor_canonical_count(FactorGroup g) {
  static std::array<uint64_t, FACTOR_GROUP_NB> count;
  static std::array<std::once_flag, FACTOR_GROUP_NB> counted;
  // One flag per group: callers on several threads wait for the first count of that group, and
  // other groups are not held up.
  std::call_once(counted[g], [g] { count[g] = count_canonical(g); });
  return count[g];
}

FactorGroupHeader factor_group_header(FactorGroup g, uint64_t count) {
  FactorGroupHeader h{};
  // The header was zeroed above, so a shorter name is padded. A name of eight characters would
  // have no terminator, which is why readers bound their comparison by sizeof(h.name).
  std::memcpy(h.name, FACTOR_INFO[g].name, std::min(sizeof(h.name), std::strlen(FACTOR_INFO[g].name)));
  h.count = count;
  return h;
}

int factor_group_of(const FactorGroupHeader& h) {
  for (int g = 0; g < FACTOR_GROUP_NB; ++g)
    if (std::strncmp(h.name, FACTOR_INFO[g].name, sizeof(h.name)) == 0) return g;
  return -1;
}

namespace {

void put_bytes(std::vector<char>& buf, const void* p, size_t n) {
  buf.insert(buf.end(), static_cast<const char*>(p), static_cast<const char*>(p) + n);
}

// Little-endian reader over a whole file.
struct ByteReader {
  const std::vector<unsigned char>& data;
  size_t pos = 0;
  bool take(void* out, size_t n) {
    // All or nothing: when too few bytes remain, neither out nor pos changes.
    if (pos + n > data.size()) return false;
    std::memcpy(out, data.data() + pos, n);
    pos += n;
    return true;
  }
};

// The canonical elements of group g in index order; their number goes to
// *count.
bool read_group_elements(ByteReader& r, FactorGroup g, FactorTables& t, uint64_t* count) {
  const size_t width = FACTOR_INFO[g].wide ? 4 : 2;
  *count = 0;
  for (uint64_t i = 0; i < FACTOR_SIZE[g]; ++i) {
    // The file stores no indices. Reader and writer walk the same canonical elements in the same
    // order, so changing members() or the choice of canonical element changes the meaning of
    // existing files.
    if (factor_canonical(g, i).index != i) continue;
    ++*count;
    std::array<int32_t, 2> v;
    for (int c = 0; c < 2; ++c) {
      unsigned char b[4] = {};
      if (!r.take(b, width)) return false;
      const uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
      // Narrow values pass through int16_t to regain their sign: bytes FE FF give 65534 as
      // unsigned and -2 after the cast.
      v[c] = width == 4 ? int32_t(u) : int32_t(int16_t(uint16_t(u)));
    }
    t.set(g, i, v);
  }
  return true;
}

}  // namespace

std::string write_factor_file(const std::string& path, const FactorTables& t) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "can't open " + path + " for writing";
  std::vector<char> buf;
  put_bytes(buf, FACTOR_MAGIC_V2, sizeof(FACTOR_MAGIC_V2));
  uint32_t groups = 0;
  for (int g = 0; g < FACTOR_GROUP_NB; ++g) groups += t.has(FactorGroup(g));
  put_bytes(buf, &groups, sizeof(groups));
  bool ok = std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
  for (int g = 0; g < FACTOR_GROUP_NB && ok; ++g) {
    const FactorGroup fg = FactorGroup(g);
    if (!t.has(fg)) continue;
    const size_t width = FACTOR_INFO[g].wide ? 4 : 2;
    // Leaves room for the header, whose count is known only after the elements have been gathered;
    // it is copied in below.
    buf.assign(sizeof(FactorGroupHeader), 0);
    uint64_t count = 0;
    for (uint64_t i = 0; i < FACTOR_SIZE[g]; ++i) {
      if (factor_canonical(fg, i).index != i) continue;
      ++count;
      const std::array<int32_t, 2> v = t.get(fg, i);
      for (int c = 0; c < 2; ++c)
        for (size_t b = 0; b < width; ++b) buf.push_back(char(uint32_t(v[c]) >> (8 * b)));
    }
    const FactorGroupHeader h = factor_group_header(fg, count);
    std::memcpy(buf.data(), &h, sizeof(h));
    ok = std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
  }
  // The file is closed even after a failed write, and the result of fclose counts too, since
  // buffered data may fail to reach the disk only then.
  ok = std::fclose(f) == 0 && ok;
  return ok ? std::string() : "writing " + path + " failed";
}

// On an error t may already hold part of the file's elements, so the caller should discard it.
std::string read_factor_file(const std::string& path, FactorTables& t, int nthreads) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "can't open " + path;
  std::vector<unsigned char> data;
  unsigned char chunk[1 << 16];
  for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), f)) > 0;) data.insert(data.end(), chunk, chunk + n);
  // The error flag has to be read before fclose ends the stream's life.
  const bool read_ok = !std::ferror(f);
  std::fclose(f);
  if (!read_ok) return "reading " + path + " failed";
  ByteReader r{data};
  char magic[8];
  if (!r.take(magic, sizeof(magic))) return path + " is not a factor file";

  // Version 1 has neither headers nor counts, so the groups must be read in exactly this order.
  if (std::memcmp(magic, FACTOR_MAGIC_V1, sizeof(magic)) == 0) {
    uint64_t count;
    for (const FactorGroup g : {FACTOR_KK, FACTOR_KKP, FACTOR_KP, FACTOR_P, FACTOR_PP})
      if (!read_group_elements(r, g, t, &count)) return path + " is too short";
  } else if (std::memcmp(magic, FACTOR_MAGIC_V2, sizeof(magic)) == 0) {
    uint32_t groups = 0;
    if (!r.take(&groups, sizeof(groups))) return path + " is too short";
    std::array<bool, FACTOR_GROUP_NB> seen{};
    for (uint32_t k = 0; k < groups; ++k) {
      FactorGroupHeader h;
      if (!r.take(&h, sizeof(h))) return path + " is too short";
      const int g = factor_group_of(h);
      if (g < 0) return path + " holds an unknown factor group " + std::string(h.name, strnlen(h.name, sizeof(h.name)));
      if (seen[g]) return path + " holds the factor group " + FACTOR_INFO[g].name + " twice";
      seen[g] = true;
      // An optional group has to exist before its elements can be set.
      t.enable(FactorGroup(g));
      uint64_t count;
      const bool complete = read_group_elements(r, FactorGroup(g), t, &count);
      // A wrong count in the header leaves the elements complete, and the
      // reader would take the next group's header from the wrong place.
      if (complete && h.count != count)
        return path + ": factor group " + FACTOR_INFO[g].name + " has " + std::to_string(count) +
               " elements, the header says " + std::to_string(h.count);
      if (!complete) return path + " is too short";
    }
  } else return path + " is not a factor file";
  // Leftover bytes mean the file and this layout disagree, so they are refused rather than
  // ignored.
  if (r.pos != data.size()) return path + " is too long";
  // Up to here only canonical elements were read; expansion reads every element directly, so the
  // classes must be completed first.
  complete_factor_classes(t, nthreads);
  return std::string();
}

void complete_factor_classes(FactorTables& t, int nthreads) {
  for (int g = 0; g < FACTOR_GROUP_NB; ++g) {
    const FactorGroup fg = FactorGroup(g);
    if (!t.has(fg)) continue;
      // Canonical elements first (a self-negating class has no board half),
      // then the others from them: a canonical element never changes here.
#pragma omp parallel for schedule(static) num_threads(std::max(nthreads, 1))
    for (int64_t i = 0; i < int64_t(FACTOR_SIZE[g]); ++i) {
      const FactorRef r = factor_canonical(fg, uint64_t(i));
      // For a self-negating class, a stored (5, 3) becomes (0, 3).
      if (r.index == uint64_t(i) && r.board_sign == 0) t.set(fg, uint64_t(i), {0, t.get(fg, uint64_t(i))[1]});
    }
#pragma omp parallel for schedule(static) num_threads(std::max(nthreads, 1))
    // The first parallel loop has ended at its implicit barrier. This one reads canonical elements
    // and writes only the others, so the threads don't disturb each other.
    for (int64_t i = 0; i < int64_t(FACTOR_SIZE[g]); ++i) {
      const FactorRef r = factor_canonical(fg, uint64_t(i));
      if (r.index == uint64_t(i)) continue;
      std::array<int32_t, 2> v = {0, 0};
      if (r.index != NO_FACTOR) {
        v = t.get(fg, r.index);
        // With sign -1, a canonical (5, 3) is copied as (-5, 3); with sign 0 the board half
        // becomes zero.
        v[0] *= r.board_sign;
      }
      t.set(fg, uint64_t(i), v);
    }
  }
}

}  // namespace Eval

namespace Eval {

void evalexpand_cmd(std::istream& is) {
  std::string file, folder;
  if (!(is >> file >> folder)) {
    std::cout << "Error! evalexpand: usage: evalexpand <factor file> <folder>" << std::endl;
    return;
  }
  // Fills the mirror and inversion tables that reading and completing the factors depend on.
  init_mir_inv_tables();
  FactorTables t;
  // hardware_concurrency may return 0 when the number is unknown; one thread is used then.
  const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
  const std::string err = read_factor_file(file, t, threads);
  if (!err.empty()) {
    std::cout << "Error! evalexpand: " << err << std::endl;
    return;
  }
  // Overwrites the evaluation tables in memory, so this process evaluates with the expanded
  // factors from here on.
  expand_factors(t, threads);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The && chain stops at the first table that can't be written; tables already written stay in
  // the folder.
  const bool ok = write_table_file(eval_file_path(folder, KK_FILE_NAME), kk, sizeof(KkTable)) &&
                  write_table_file(eval_file_path(folder, KKP_FILE_NAME), kkp, sizeof(KkpTable)) &&
                  write_table_file(eval_file_path(folder, KPP_FILE_NAME), kpp, sizeof(KppTable));
  if (!ok) {
    std::cout << "Error! evalexpand: writing the tables into " << folder << " failed" << std::endl;
    return;
  }
  // The checksum is taken over the tables in memory, not read back from the files.
  std::cout << "evalexpand: " << folder << " , checksum = " << calc_check_sum() << std::endl;
}

}  // namespace Eval
