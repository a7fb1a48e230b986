// Factor training: lock-free gradient accumulation by all workers, the
// AdaGrad step, quantisation and expansion.
#include "factor_learner.h"

#include <omp.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "atomic_float.h"
#include "position_gradient.h"
#include "position.h"

namespace Learner {

using namespace Eval;

namespace {

// Version 1: per group (KK, KKP, KP, P, PP) the canonical elements' value
// and AdaGrad history, no headers. Version 2: a group count, then per group
// its header and its elements.
constexpr char STATE_MAGIC_V1[8] = {'K', 'P', 'P', 'T', 'F', 'S', 'T', '1'};
constexpr char STATE_MAGIC_V2[8] = {'K', 'P', 'P', 'T', 'F', 'S', 'T', '2'};

// An element's board value is its slot's sign times the canonical value, so its gradient reaches
// the canonical element with the same sign: gb = 0.5 on a minus slot adds -0.5. The turn half
// carries no sign.
inline void add_to(FactorGroupState& s, uint64_t i, float gb, float gt, bool count) {
  const FactorSlot slot = s.slot[i];
  if (slot == NO_SLOT) return;
  const uint32_t r = slot_rank(slot);
  atomic_add(&s.g[2 * size_t(r)], gb * slot_sign(slot), gt);
  // n is sized only under OPT_MEAN; count must be false otherwise, or this writes past an empty
  // vector.
  if (count) atomic_add_one(&s.n[r]);
}

template <typename T>
T clamp_to(int64_t v) {
  return T(std::clamp<int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// At most one of the two flag bits is set, so no slot made here can equal NO_SLOT, which has both.
FactorSlot make_slot(uint32_t rank, int board_sign) {
  return rank | (board_sign == 0 ? SLOT_ZERO : board_sign < 0 ? SLOT_MINUS : 0);
}

// Slots of every element of group g: canonical elements numbered in index
// order first, then every other element pointed at its class's number.
// canonical[i] is non-zero for the canonical elements; returns their number.
uint32_t assign_slots(FactorGroup g, std::vector<FactorSlot>& slot, std::vector<uint8_t>& canonical, int threads) {
  const int64_t n = int64_t(FACTOR_SIZE[g]);
  slot.assign(size_t(n), NO_SLOT);
  canonical.assign(size_t(n), 0);
#pragma omp parallel for schedule(static) num_threads(threads)
  // Threads write different elements at once; a vector of bool, which packs neighbours into shared
  // words, would race here.
  for (int64_t i = 0; i < n; ++i) {
    const FactorRef r = factor_canonical(g, uint64_t(i));
    // 1 marks a canonical element with a board half, 2 one whose class is its own negation; the
    // numbering below turns 2 into SLOT_ZERO.
    canonical[size_t(i)] = r.index == uint64_t(i) ? uint8_t(1 + (r.board_sign == 0)) : 0;
  }
  uint32_t rank = 0;
  // Serial, since each rank depends on the canonical elements before it. This is also the element
  // order of the state files, so changing it would misplace saved values.
  for (int64_t i = 0; i < n; ++i)
    if (canonical[size_t(i)]) slot[size_t(i)] = make_slot(rank++, canonical[size_t(i)] == 2 ? 0 : 1);
  assert(rank <= SLOT_RANK_MASK);
#pragma omp parallel for schedule(static) num_threads(threads)
  // Must follow the numbering: it reads the finished slots of canonical elements and writes only
  // the others, so threads don't conflict. Elements with NO_FACTOR keep NO_SLOT.
  for (int64_t i = 0; i < n; ++i) {
    if (canonical[size_t(i)]) continue;
    const FactorRef r = factor_canonical(g, uint64_t(i));
    if (r.index != NO_FACTOR) slot[size_t(i)] = make_slot(slot_rank(slot[r.index]), r.board_sign);
  }
  return rank;
}

}  // namespace

void FactorLearner::init(const FactorTables* start, int nthreads) {
  threads = std::max(nthreads, 1);
  std::vector<uint8_t> canonical;
  for (int gi = 0; gi < FACTOR_GROUP_NB; ++gi) {
    FactorGroupState& s = groups[gi];
    const FactorGroup g = FactorGroup(gi);
    active[gi] = active[gi] || !FACTOR_INFO[gi].optional || (start && start->has(g));
    if (!active[gi]) {
      s = FactorGroupState();
      continue;
    }
    const size_t c = assign_slots(g, s.slot, canonical, threads);
    s.w.assign(2 * c, 0.0f);
    s.g.assign(2 * c, 0.0f);
    s.g2.assign(2 * c, 0.0f);
    s.n.assign(optimizer == OPT_MEAN ? c : 0, 0.0f);
    if (!start || !start->has(g)) continue;
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t i = 0; i < int64_t(FACTOR_SIZE[gi]); ++i) {
      // Only the canonical element's starting value counts; the rest of its class follows from it
      // through the slots.
      if (!canonical[size_t(i)]) continue;
      const FactorSlot slot = s.slot[size_t(i)];
      const std::array<int32_t, 2> v = start->get(g, uint64_t(i));
      const size_t r = slot_rank(slot);
      // slot_sign is 1 or 0 here, so this only drops the board half of a class that is its own
      // negation.
      s.w[2 * r] = float(v[0]) * slot_sign(slot);
      s.w[2 * r + 1] = float(v[1]);
    }
  }
}

// Group G's share of the gradient of table entry (x, y, z), whose board
// half enters the evaluation with sign board_sign.
template <FactorGroup G>
inline void add_entry(FactorGroupState& s, int x, int y, int z, float gb, float gt, bool count) {
  FactorRef t[FactorDesc<G>::max_terms];
  const int n = FactorDesc<G>::terms(x, y, z, t);
  // Each term receives the whole gradient of the entry, not a fraction, as the terms add up to it.
  // The term's sign is applied here, the slot's in add_to.
  for (int k = 0; k < n; ++k) add_to(s, t[k].index, gb * float(t[k].board_sign), gt, count);
}

namespace {

constexpr int PAIRS = PIECE_NUMBER_KING * (PIECE_NUMBER_KING - 1) / 2;

// Group G's share of the kpp entries of both kings' pairs (the white
// king's against Black). The elements are named first and their slots and
// gradients fetched ahead: the pair groups are too large for the caches,
// and one miss after the other would bound the learner.
template <FactorGroup G>
void add_pair_entries(FactorGroupState& s, Square bk, Square iwk, const BonaPiece* fb, const BonaPiece* fw, float gb,
                      float gt, bool count) {
  struct Term {
    uint64_t index;  // element, then its slot
    float board;
  };
  std::array<Term, 2 * PAIRS * FactorDesc<G>::max_terms> terms;
  size_t n = 0;
  FactorRef t[FactorDesc<G>::max_terms];
  for (int i = 0; i < PIECE_NUMBER_KING; ++i)
    for (int j = 0; j < i; ++j) {
      for (int k = 0, m = FactorDesc<G>::terms(bk, fb[i], fb[j], t); k < m; ++k)
        terms[n++] = {t[k].index, gb * float(t[k].board_sign)};
      // The white king's pairs take the board gradient negated but the turn gradient unchanged, so
      // a term stores only its board part and gt is shared.
      for (int k = 0, m = FactorDesc<G>::terms(iwk, fw[i], fw[j], t); k < m; ++k)
        terms[n++] = {t[k].index, -gb * float(t[k].board_sign)};
    }
  for (size_t k = 0; k < n; ++k) __builtin_prefetch(&s.slot[terms[k].index]);
  for (size_t k = 0; k < n; ++k) {
    terms[k].index = s.slot[terms[k].index];
    if (terms[k].index != NO_SLOT) __builtin_prefetch(&s.g[2 * size_t(slot_rank(FactorSlot(terms[k].index)))], 1);
  }
  for (size_t k = 0; k < n; ++k) {
    const FactorSlot slot = FactorSlot(terms[k].index);
    if (slot == NO_SLOT) continue;
    const uint32_t r = slot_rank(slot);
    // Same rule as add_to, with the slot already at hand; a change to one must be made in both.
    atomic_add(&s.g[2 * size_t(r)], terms[k].board * slot_sign(slot), gt);
    if (count) atomic_add_one(&s.n[r]);
  }
}

}  // namespace

// Workers may call this at the same time, since gradients and counts change through atomic adds.
// update reads and clears the same arrays with plain accesses, so no call may overlap it.
void FactorLearner::add_grad(const Position& pos, Color rootColor, float g) {
  const PositionGradient pg = position_gradient(pos, rootColor, g);
  const float gb = pg.board, gt = pg.turn;
  const Square bk = pg.bk, wk = pg.wk, iwk = pg.iwk;
  const BonaPiece *fb = pg.fb, *fw = pg.fw;
  const bool c = optimizer == OPT_MEAN;

  // The entries of the value formula: kk once, kkp per piece, kpp per pair
  // of each king (the white king's in its own view, against Black).
  for_each_factor_group([&](auto G) {
    // Leaves only the lambda, so the next group still gets its turn. G() is a compile-time
    // constant, which lets if constexpr pick one branch per group.
    if (!active[G()]) return;
    FactorGroupState& s = groups[G()];
    if constexpr (FactorDesc<G()>::table == INTO_KK) {
      add_entry<G()>(s, bk, wk, 0, gb, gt, c);
    } else if constexpr (FactorDesc<G()>::table == INTO_KKP) {
      for (int i = 0; i < PIECE_NUMBER_KING; ++i) add_entry<G()>(s, bk, wk, fb[i], gb, gt, c);
    } else {
      add_pair_entries<G()>(s, bk, iwk, fb, fw, gb, gt, c);
    }
  });
}

// Returns what the whole class has gathered, turned back to element i's own sign, not the share
// that came through i alone.
std::array<float, 2> FactorLearner::gradient(FactorGroup g, uint64_t i) const {
  const FactorGroupState& s = groups[g];
  if (!active[g]) return {0, 0};
  const FactorSlot slot = s.slot[i];
  if (slot == NO_SLOT) return {0, 0};
  const size_t r = slot_rank(slot);
  return {s.g[2 * r] * slot_sign(slot), s.g[2 * r + 1]};
}

void FactorLearner::update(FactorTables& t) {
  for (int gi = 0; gi < FACTOR_GROUP_NB; ++gi) {
    if (!active[gi]) continue;
    FactorGroupState& s = groups[gi];
    const float e[2] = {eta[gi], eta[gi] / 4};
    const int64_t n = int64_t(s.canonical_count());
    // n is sized by init; the second test falls back to the AdaGrad step if the optimizer was
    // switched to OPT_MEAN afterwards.
    const bool mean = optimizer == OPT_MEAN && !s.n.empty();
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t k = 0; k < n; ++k) {
      for (int h = 0; h < 2; ++h) {
        float& g = s.g[2 * k + h];
        if (g == 0) continue;
        if (mean) {
          // With g = 12, n = 8 and damping 16 the step is eta * 12 / 24, half of eta.
          s.w[2 * k + h] -= e[h] * g / (s.n[k] + damping);
        } else {
          float& g2 = s.g2[2 * k + h];
          // The history takes in the current gradient before dividing: a first g = 3 with prior 1
          // moves w by eta * 3 / sqrt(10), about 0.95 eta.
          g2 += g * g;
          s.w[2 * k + h] -= e[h] * g / std::sqrt(g2 + prior);
        }
        g = 0;
      }
      // Cleared after both halves have divided by it, and also when the gradients cancelled to
      // zero, so that the next round counts afresh.
      if (mean) s.n[k] = 0;
    }
  }
  // The float values stay unrounded in w, so steps smaller than one table unit add up over
  // updates. The expansion comes second because it works from the factors just written.
  quantise(t);
  expand_factors(t, threads);
}

void FactorLearner::quantise(FactorTables& t) const {
  for_each_factor_group([&](auto G) {
    if (!active[G()]) return;
    const FactorGroupState& s = groups[G()];
    t.enable(G());
    auto& out = t.of<G()>();
    using E = typename FactorElement<G()>::value_type;
    const int64_t n = int64_t(s.slot.size());
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t i = 0; i < n; ++i) {
      const FactorSlot slot = s.slot[size_t(i)];
      if (slot == NO_SLOT) {
        out[size_t(i)] = {0, 0};
        continue;
      }
      // A class that is its own negation has a zero board half.
      const size_t r = slot_rank(slot);
      // lround takes halves away from zero: 2.5 gives 3, and -3 on a minus slot, so opposite
      // members of a class stay exact negatives until the clamp.
      const int64_t board = std::lround(s.w[2 * r]) * int64_t(slot_sign(slot));
      const int64_t turn = std::lround(s.w[2 * r + 1]);
      out[size_t(i)] = {clamp_to<E>(board), clamp_to<E>(turn)};
    }
  });
}

std::string FactorLearner::save_state(const std::string& path) const {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "can't open " + path + " for writing";
  const uint32_t count = uint32_t(std::count(active.begin(), active.end(), true));
  bool ok = std::fwrite(STATE_MAGIC_V2, 1, sizeof(STATE_MAGIC_V2), f) == sizeof(STATE_MAGIC_V2) &&
            std::fwrite(&count, sizeof(count), 1, f) == 1;
  std::vector<float> buf;
  for (int gi = 0; gi < FACTOR_GROUP_NB && ok; ++gi) {
    if (!active[gi]) continue;
    const FactorGroupState& s = groups[gi];
    const FactorGroupHeader h = factor_group_header(FactorGroup(gi), s.canonical_count());
    buf.clear();
    // The order board value, turn value, board history, turn history must match read_group_state.
    for (size_t k = 0; k < s.canonical_count(); ++k)
      buf.insert(buf.end(), {s.w[2 * k], s.w[2 * k + 1], s.g2[2 * k], s.g2[2 * k + 1]});
    ok = std::fwrite(&h, sizeof(h), 1, f) == 1 && std::fwrite(buf.data(), sizeof(float), buf.size(), f) == buf.size();
  }
  // fclose stands first in the expression so the file is closed even after a failed write; a
  // failed final flush also counts as an error.
  ok = std::fclose(f) == 0 && ok;
  return ok ? std::string() : "writing " + path + " failed";
}

namespace {

// The value and AdaGrad history of the canonical elements of s, in order.
std::string read_group_state(std::FILE* f, const std::string& path, FactorGroupState& s) {
  std::vector<float> buf(4 * s.canonical_count());
  if (std::fread(buf.data(), sizeof(float), buf.size(), f) != buf.size()) return path + " is too short";
  for (size_t k = 0; k < s.canonical_count(); ++k) {
    const float* v = &buf[4 * k];
    // A value that is not finite would poison every table it reaches.
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !(v[2] >= 0) || !(v[3] >= 0) || !std::isfinite(v[2]) ||
        !std::isfinite(v[3]))
      return path + " holds a value that is not a finite number";
    s.w[2 * k] = v[0];
    s.w[2 * k + 1] = v[1];
    s.g2[2 * k] = v[2];
    s.g2[2 * k + 1] = v[3];
  }
  return std::string();
}

}  // namespace

// Needs the groups as init sized them. Values are stored while reading, so after an error some may
// already be replaced.
std::string FactorLearner::load_state(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "can't open " + path;
  char magic[8];
  std::string err;
  const bool got = std::fread(magic, 1, sizeof(magic), f) == sizeof(magic);
  if (got && std::memcmp(magic, STATE_MAGIC_V1, sizeof(magic)) == 0) {
    // Without headers, this order alone decides which group the floats go to.
    for (const FactorGroup g : {FACTOR_KK, FACTOR_KKP, FACTOR_KP, FACTOR_P, FACTOR_PP})
      if (err.empty()) err = read_group_state(f, path, groups[g]);
  } else if (got && std::memcmp(magic, STATE_MAGIC_V2, sizeof(magic)) == 0) {
    uint32_t count = 0;
    if (std::fread(&count, sizeof(count), 1, f) != 1) err = path + " is too short";
    std::array<bool, FACTOR_GROUP_NB> seen{};
    // Too large a count ends at a missing header, too small a one at the test for trailing bytes.
    // Active groups absent from the file keep their values.
    for (uint32_t k = 0; k < count && err.empty(); ++k) {
      FactorGroupHeader h;
      if (std::fread(&h, sizeof(h), 1, f) != 1) {
        err = path + " is too short";
        break;
      }
      const int g = factor_group_of(h);
      if (g < 0) err = path + " holds an unknown factor group " + std::string(h.name, strnlen(h.name, sizeof(h.name)));
      else if (!active[g]) err = path + " holds the factor group " + FACTOR_INFO[g].name + ", which is not learnt";
      else if (seen[g]) err = path + " holds the factor group " + FACTOR_INFO[g].name + " twice";
      else if (h.count != groups[g].canonical_count())
        err = path + ": factor group " + FACTOR_INFO[g].name + " has " + std::to_string(h.count) + " elements, not " +
              std::to_string(groups[g].canonical_count());
      else {
        seen[g] = true;
        err = read_group_state(f, path, groups[g]);
      }
    }
  } else err = path + " is not a factor state file";
  if (err.empty() && std::fgetc(f) != EOF) err = path + " is too long";
  std::fclose(f);
  return err;
}

}  // namespace Learner
