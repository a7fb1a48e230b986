// Factor training: lock-free gradient accumulation by all workers, the
// AdaGrad step, quantisation and expansion.
#include "factor_learner.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "atomic_float.h"
#include "position_gradient.h"
#include "position.h"

namespace Learner {

using namespace Eval;

namespace {

constexpr char STATE_MAGIC[8] = {'K', 'P', 'P', 'T', 'F', 'S', 'T', '1'};

inline void add_to(FactorGroupState& s, uint64_t i, float gb, float gt, bool count) {
  const FactorRef r = s.refs[i];
  if (r.index == NO_FACTOR) return;
  atomic_add(&s.g[2 * r.index], gb * float(r.board_sign), gt);
  if (count) atomic_add_one(&s.n[r.index]);
}

}  // namespace

void FactorLearner::init(const FactorTables* start, int nthreads) {
  threads = std::max(nthreads, 1);
  for (int gi = 0; gi < FACTOR_GROUP_NB; ++gi) {
    FactorGroupState& s = groups[gi];
    const FactorGroup g = FactorGroup(gi);
    const uint64_t n = FACTOR_SIZE[gi];
    s.w.assign(2 * n, 0.0f);
    s.g.assign(2 * n, 0.0f);
    s.g2.assign(2 * n, 0.0f);
    s.n.assign(n, 0.0f);
    s.refs.resize(n);
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t i = 0; i < int64_t(n); ++i) s.refs[i] = factor_canonical(g, uint64_t(i));
    s.canonical.clear();
    for (uint64_t i = 0; i < n; ++i)
      if (s.refs[i].index == i) s.canonical.push_back(i);
    if (start)
      for (uint64_t c : s.canonical) {
        const std::array<int32_t, 2> v = start->get(g, c);
        s.w[2 * c] = float(v[0]);
        s.w[2 * c + 1] = float(v[1]);
      }
  }
}

namespace {

// Group G's share of the gradient of table entry (x, y, z), whose board
// half enters the evaluation with sign board_sign.
template <FactorGroup G>
inline void add_entry(FactorGroupState& s, int x, int y, int z, float gb, float gt, bool count) {
  FactorRef t[FactorDesc<G>::max_terms];
  const int n = FactorDesc<G>::terms(x, y, z, t);
  for (int k = 0; k < n; ++k) add_to(s, t[k].index, gb * float(t[k].board_sign), gt, count);
}

}  // namespace

void FactorLearner::add_grad(const Position& pos, Color rootColor, float g) {
  const PositionGradient pg = position_gradient(pos, rootColor, g);
  const float gb = pg.board, gt = pg.turn;
  const Square bk = pg.bk, wk = pg.wk, iwk = pg.iwk;
  const BonaPiece *fb = pg.fb, *fw = pg.fw;
  const bool c = optimizer == OPT_MEAN;

  // The entries of the value formula: kk once, kkp per piece, kpp per pair
  // of each king (the white king's in its own view, against Black).
  for_each_factor_group([&](auto G) {
    FactorGroupState& s = groups[G()];
    if constexpr (FactorDesc<G()>::table == INTO_KK) {
      add_entry<G()>(s, bk, wk, 0, gb, gt, c);
    } else if constexpr (FactorDesc<G()>::table == INTO_KKP) {
      for (int i = 0; i < PIECE_NUMBER_KING; ++i) add_entry<G()>(s, bk, wk, fb[i], gb, gt, c);
    } else {
      for (int i = 0; i < PIECE_NUMBER_KING; ++i)
        for (int j = 0; j < i; ++j) {
          add_entry<G()>(s, bk, fb[i], fb[j], gb, gt, c);
          add_entry<G()>(s, iwk, fw[i], fw[j], -gb, gt, c);
        }
    }
  });
}

void FactorLearner::update(FactorTables& t) {
  for (int gi = 0; gi < FACTOR_GROUP_NB; ++gi) {
    FactorGroupState& s = groups[gi];
    const float e[2] = {eta[gi], eta[gi] / 4};
    const int64_t n = int64_t(s.canonical.size());
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t k = 0; k < n; ++k) {
      const uint64_t c = s.canonical[k];
      for (int h = 0; h < 2; ++h) {
        float& g = s.g[2 * c + h];
        if (g == 0) continue;
        if (optimizer == OPT_MEAN) {
          s.w[2 * c + h] -= e[h] * g / (s.n[c] + damping);
        } else {
          float& g2 = s.g2[2 * c + h];
          g2 += g * g;
          s.w[2 * c + h] -= e[h] * g / std::sqrt(g2 + prior);
        }
        g = 0;
      }
      s.n[c] = 0;
      // A class that is its own negation keeps a zero board half.
      if (s.refs[c].board_sign == 0) s.w[2 * c] = 0;
    }
  }
  quantise(t);
  expand_factors(t, threads);
}

void FactorLearner::quantise(FactorTables& t) const {
  for (int gi = 0; gi < FACTOR_GROUP_NB; ++gi) {
    const FactorGroupState& s = groups[gi];
    const FactorGroup g = FactorGroup(gi);
    const int64_t n = int64_t(s.refs.size());
#pragma omp parallel for schedule(static) num_threads(threads)
    for (int64_t i = 0; i < n; ++i) {
      const FactorRef r = s.refs[i];
      std::array<int32_t, 2> v = {0, 0};
      if (r.index != NO_FACTOR) {
        v = {int32_t(std::lround(s.w[2 * r.index])) * r.board_sign, int32_t(std::lround(s.w[2 * r.index + 1]))};
      }
      t.set(g, uint64_t(i), v);
    }
  }
}

std::string FactorLearner::save_state(const std::string& path) const {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "can't open " + path + " for writing";
  bool ok = std::fwrite(STATE_MAGIC, 1, sizeof(STATE_MAGIC), f) == sizeof(STATE_MAGIC);
  std::vector<float> buf;
  for (const FactorGroupState& s : groups) {
    buf.clear();
    for (uint64_t c : s.canonical) buf.insert(buf.end(), {s.w[2 * c], s.w[2 * c + 1], s.g2[2 * c], s.g2[2 * c + 1]});
    ok = ok && std::fwrite(buf.data(), sizeof(float), buf.size(), f) == buf.size();
  }
  ok = std::fclose(f) == 0 && ok;
  return ok ? std::string() : "writing " + path + " failed";
}

std::string FactorLearner::load_state(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "can't open " + path;
  char magic[sizeof(STATE_MAGIC)];
  std::string err;
  if (std::fread(magic, 1, sizeof(magic), f) != sizeof(magic) || std::memcmp(magic, STATE_MAGIC, sizeof(magic)))
    err = path + " is not a factor state file";
  std::vector<float> buf;
  for (size_t gi = 0; gi < groups.size() && err.empty(); ++gi) {
    FactorGroupState& s = groups[gi];
    buf.resize(4 * s.canonical.size());
    if (std::fread(buf.data(), sizeof(float), buf.size(), f) != buf.size()) {
      err = path + " is too short";
      break;
    }
    for (size_t k = 0; k < s.canonical.size(); ++k) {
      const uint64_t c = s.canonical[k];
      const float* v = &buf[4 * k];
      // A value that is not finite would poison every table it reaches.
      if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !(v[2] >= 0) || !(v[3] >= 0) || !std::isfinite(v[2]) ||
          !std::isfinite(v[3])) {
        err = path + " holds a value that is not a finite number";
        break;
      }
      s.w[2 * c] = v[0];
      s.w[2 * c + 1] = v[1];
      s.g2[2 * c] = v[2];
      s.g2[2 * c + 1] = v[3];
    }
  }
  if (err.empty() && std::fgetc(f) != EOF) err = path + " is too long";
  std::fclose(f);
  return err;
}

}  // namespace Learner
