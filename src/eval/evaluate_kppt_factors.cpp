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
#include <thread>

namespace Eval {

namespace {

constexpr char FACTOR_MAGIC[8] = {'K', 'P', 'P', 'T', 'F', 'A', 'C', '1'};

struct Member {
  uint64_t index;
  int sign;
};

// The class of an element: up to four members with their board signs.
// The canonical element is the member of smallest index; an element's sign
// is that of the member equal to the canonical one (0 if it appears with
// both signs).
FactorRef canonical_of(const Member* m, int n) {
  uint64_t c = m[0].index;
  for (int i = 1; i < n; ++i) c = std::min(c, m[i].index);
  int sign = 0;
  bool plus = false, minus = false;
  // Several members can share index c when an element maps onto itself, so every match is looked
  // at. In KK, if Inv(wk) is bk and Inv(bk) is wk, the third member is the element itself with
  // sign -1; both flags are then set and the board sign is 0.
  for (int i = 0; i < n; ++i)
    if (m[i].index == c) (m[i].sign > 0 ? plus : minus) = true;
  sign = plus && minus ? 0 : plus ? 1 : -1;
  return {c, sign};
}

template <typename T>
std::array<int32_t, 2> widen(const T& v) {
  return {int32_t(v[0]), int32_t(v[1])};
}

// The limits are compared as int64_t so that value and bounds share one type; for int16_t, 40000
// becomes 32767 and -40000 becomes -32768.
template <typename T>
T clamp_to(int32_t v) {
  return T(std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

}  // namespace

// Splits i back into its coordinates, lists the equivalent elements and lets canonical_of pick
// one. The file functions and complete_factor_classes recognise a canonical element by the
// returned index being i itself.
FactorRef factor_canonical(FactorGroup g, uint64_t i) {
  switch (g) {
    case FACTOR_KK: {
      const Square bk = Square(i / SQ_NB), wk = Square(i % SQ_NB);
      const Member m[4] = {{kk_index(bk, wk), 1},
                           {kk_index(Mir(bk), Mir(wk)), 1},
                           {kk_index(Inv(wk), Inv(bk)), -1},
                           {kk_index(Mir(Inv(wk)), Mir(Inv(bk))), -1}};
      return canonical_of(m, 4);
    }
    case FACTOR_KKP: {
      const BonaPiece f = BonaPiece(i % KPPT_FE_END);
      // Undoes kkp_index. With 81 squares and KPPT_FE_END 1548, (2, 3, 5) is (2 * 81 + 3) * 1548 +
      // 5 = 255425; the remainder gives f = 5, and the quotient 165 gives bk = 2 and wk = 3.
      const Square bk = Square(i / KPPT_FE_END / SQ_NB), wk = Square(i / KPPT_FE_END % SQ_NB);
      const BonaPiece fi = inv_piece[f];
      const Member m[4] = {{kkp_index(bk, wk, f), 1},
                           {kkp_index(Mir(bk), Mir(wk), mir_piece[f]), 1},
                           {kkp_index(Inv(wk), Inv(bk), fi), -1},
                           {kkp_index(Mir(Inv(wk)), Mir(Inv(bk)), mir_piece[fi]), -1}};
      return canonical_of(m, 4);
    }
    case FACTOR_KP: {
      const Square k = Square(i / KPPT_FE_END);
      const BonaPiece f = BonaPiece(i % KPPT_FE_END);
      const Member m[2] = {{kp_index(k, f), 1}, {kp_index(Mir(k), mir_piece[f]), 1}};
      return canonical_of(m, 2);
    }
    case FACTOR_P: {
      const BonaPiece f = BonaPiece(i);
      const BonaPiece fi = inv_piece[f];
      const Member m[4] = {
          {uint64_t(f), 1}, {uint64_t(mir_piece[f]), 1}, {uint64_t(fi), -1}, {uint64_t(mir_piece[fi]), -1}};
      return canonical_of(m, 4);
    }
    case FACTOR_PP: {
      const BonaPiece a = BonaPiece(i / KPPT_FE_END), b = BonaPiece(i % KPPT_FE_END);
      if (a == b) return {NO_FACTOR, 0};
      const BonaPiece ma = mir_piece[a], mb = mir_piece[b];
      // Both orders of a pair are members, so the lower index wins: (7, 3) is 7 * 1548 + 3 = 10839
      // and (3, 7) is 4651, and the mirrored pairs compete in the same way.
      const Member m[4] = {{pp_index(a, b), 1}, {pp_index(b, a), 1}, {pp_index(ma, mb), 1}, {pp_index(mb, ma), 1}};
      return canonical_of(m, 4);
    }
    default: return {NO_FACTOR, 0};
  }
}

FactorTables::FactorTables()
    : kk(FACTOR_SIZE[FACTOR_KK]),
      kkp(FACTOR_SIZE[FACTOR_KKP]),
      kp(FACTOR_SIZE[FACTOR_KP]),
      p(FACTOR_SIZE[FACTOR_P]),
      pp(FACTOR_SIZE[FACTOR_PP]) {}

std::array<int32_t, 2> FactorTables::get(FactorGroup g, uint64_t i) const {
  switch (g) {
    case FACTOR_KK: return kk[i];
    case FACTOR_KKP: return widen(kkp[i]);
    case FACTOR_KP: return widen(kp[i]);
    case FACTOR_P: return widen(p[i]);
    default: return widen(pp[i]);
  }
}

void FactorTables::set(FactorGroup g, uint64_t i, std::array<int32_t, 2> v) {
  const std::array<int16_t, 2> s = {clamp_to<int16_t>(v[0]), clamp_to<int16_t>(v[1])};
  switch (g) {
    case FACTOR_KK: kk[i] = v; break;
    case FACTOR_KKP: kkp[i] = s; break;
    case FACTOR_KP: kp[i] = s; break;
    case FACTOR_P: p[i] = s; break;
    default: pp[i] = s; break;
  }
}

// Reads every element directly without looking up its class, so t must have been through
// complete_factor_classes first, as read_factor_file does before it returns.
void expand_factors(const FactorTables& t, int nthreads) {
  static_assert(sizeof(t.pp[0]) == sizeof(ValueKpp), "a PP element is laid out as a kpp element");
  // Must come before the threads start: a table mapped from its file is read-only, and writing to
  // it would fault.
  make_tables_writable();
#pragma omp parallel for schedule(dynamic) num_threads(std::max(nthreads, 1))
  // Each iteration writes only the rows of its own bk in kk, kkp and kpp and only reads t, so the
  // threads need no locking.
  for (int bk = 0; bk < SQ_NB; ++bk) {
    for (int wk = 0; wk < SQ_NB; ++wk) {
      kk[bk][wk] = t.kk[kk_index(bk, wk)];
      const int iwk = Inv(Square(wk));
      for (int f = 0; f < KPPT_FE_END; ++f) {
        const auto& r = t.kkp[kkp_index(bk, wk, f)];
        const auto& own = t.kp[kp_index(bk, f)];
        const auto& opp = t.kp[kp_index(iwk, inv_piece[f])];
        const auto& pf = t.p[f];
        // Only the board half of opp is subtracted. Board terms 100, 30, 20 and 5 for r, own, opp
        // and pf give 115; turn terms 10, 3, 2 and 1 give 16. Summing in int32 keeps the four
        // int16 terms from overflowing.
        kkp[bk][wk][f] = {int32_t(r[0]) + own[0] - opp[0] + pf[0], int32_t(r[1]) + own[1] + opp[1] + pf[1]};
      }
    }
    std::memcpy(&kpp[bk][0][0], t.pp.data(), sizeof(kpp[bk]));
  }
}

std::string write_factor_file(const std::string& path, const FactorTables& t) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "can't open " + path + " for writing";
  bool ok = std::fwrite(FACTOR_MAGIC, 1, sizeof(FACTOR_MAGIC), f) == sizeof(FACTOR_MAGIC);
  std::vector<char> buf;
  for (int g = 0; g < FACTOR_GROUP_NB && ok; ++g) {
    const FactorGroup fg = FactorGroup(g);
    const size_t width = fg == FACTOR_KK ? 4 : 2;
    buf.clear();
    for (uint64_t i = 0; i < FACTOR_SIZE[g]; ++i) {
      // Also drops PP's diagonal, since NO_FACTOR never equals i.
      if (factor_canonical(fg, i).index != i) continue;
      const std::array<int32_t, 2> v = t.get(fg, i);
      for (int c = 0; c < 2; ++c)
        for (size_t b = 0; b < width; ++b) buf.push_back(char(uint32_t(v[c]) >> (8 * b)));
    }
    ok = std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
  }
  ok = std::fclose(f) == 0 && ok;
  return ok ? std::string() : "writing " + path + " failed";
}

std::string read_factor_file(const std::string& path, FactorTables& t) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "can't open " + path;
  std::vector<unsigned char> data;
  unsigned char chunk[1 << 16];
  for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), f)) > 0;) data.insert(data.end(), chunk, chunk + n);
  const bool read_ok = !std::ferror(f);
  std::fclose(f);
  if (!read_ok) return "reading " + path + " failed";
  if (data.size() < sizeof(FACTOR_MAGIC) || std::memcmp(data.data(), FACTOR_MAGIC, sizeof(FACTOR_MAGIC)))
    return path + " is not a factor file";

  // Canonical elements in index order.
  size_t pos = sizeof(FACTOR_MAGIC);
  for (int g = 0; g < FACTOR_GROUP_NB; ++g) {
    const FactorGroup fg = FactorGroup(g);
    const size_t width = fg == FACTOR_KK ? 4 : 2;
    for (uint64_t i = 0; i < FACTOR_SIZE[g]; ++i) {
      // The file holds no indices: running the same canonical test in the same order as the writer
      // is what assigns each pair to its element.
      const FactorRef r = factor_canonical(fg, i);
      if (r.index != i) continue;
      // A pair takes 8 bytes in KK and 4 elsewhere. On this return t already holds the pairs read
      // so far, so the caller must not use it.
      if (pos + 2 * width > data.size()) return path + " is too short";
      std::array<int32_t, 2> v;
      for (int c = 0; c < 2; ++c) {
        uint32_t u = 0;
        for (size_t b = 0; b < width; ++b) u |= uint32_t(data[pos++]) << (8 * b);
        // The int16_t step restores the sign: bytes FE FF give u = 65534, which becomes -2.
        v[c] = width == 4 ? int32_t(u) : int32_t(int16_t(uint16_t(u)));
      }
      t.set(fg, i, v);
    }
  }
  if (pos != data.size()) return path + " is too long";
  complete_factor_classes(t, 1);
  return std::string();
}

void complete_factor_classes(FactorTables& t, int nthreads) {
  for (int g = 0; g < FACTOR_GROUP_NB; ++g) {
    const FactorGroup fg = FactorGroup(g);
    // Canonical elements first (a self-negating class has no board half),
    // then the others from them: a canonical element never changes here.
#pragma omp parallel for schedule(static) num_threads(std::max(nthreads, 1))
    for (int64_t i = 0; i < int64_t(FACTOR_SIZE[g]); ++i) {
      const FactorRef r = factor_canonical(fg, uint64_t(i));
      // Only the board half is cleared; the turn half is the same for both signs and stays.
      if (r.index == uint64_t(i) && r.board_sign == 0) t.set(fg, uint64_t(i), {0, t.get(fg, uint64_t(i))[1]});
    }
#pragma omp parallel for schedule(static) num_threads(std::max(nthreads, 1))
    for (int64_t i = 0; i < int64_t(FACTOR_SIZE[g]); ++i) {
      const FactorRef r = factor_canonical(fg, uint64_t(i));
      if (r.index == uint64_t(i)) continue;
      std::array<int32_t, 2> v = {0, 0};
      if (r.index != NO_FACTOR) {
        v = t.get(fg, r.index);
        // A board half of -32768 in an int16 group negates to 32768, which set clamps to 32767.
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
  // read_factor_file needs inv_piece and mir_piece to find the canonical elements, so the maps are
  // filled first.
  init_mir_inv_tables();
  FactorTables t;
  const std::string err = read_factor_file(file, t);
  if (!err.empty()) {
    std::cout << "Error! evalexpand: " << err << std::endl;
    return;
  }
  expand_factors(t, int(std::max(1u, std::thread::hardware_concurrency())));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const bool ok = write_table_file(eval_file_path(folder, KK_FILE_NAME), kk, sizeof(KkTable)) &&
                  write_table_file(eval_file_path(folder, KKP_FILE_NAME), kkp, sizeof(KkpTable)) &&
                  write_table_file(eval_file_path(folder, KPP_FILE_NAME), kpp, sizeof(KppTable));
  if (!ok) {
    std::cout << "Error! evalexpand: writing the tables into " << folder << " failed" << std::endl;
    return;
  }
  // The sum is taken over the tables in memory, which now hold the expanded values, not over the
  // files just written.
  std::cout << "evalexpand: " << folder << " , checksum = " << calc_check_sum() << std::endl;
}

}  // namespace Eval
