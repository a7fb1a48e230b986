// One quiescence search per record: the leaf's evaluation against the
// blended target, and the test-set report of the factorised learner.
#include "learner_qsearch.h"

#include <omp.h>

#include <cmath>
#include <iostream>

#include "evaluate_kppt.h"
#include "multi_think.h"
#include "position.h"
#include "search_context.h"
#include "thread.h"

namespace Learner {

namespace {

// Records whose score is a mate or close to one teach nothing the tables
// can hold.
constexpr int MAX_LEARNT_SCORE = 10000;

// The evaluation at the end of the quiescence line of pos, from the view
// of pos's side to move; false when there is no usable leaf. pos is left
// at the leaf (the line played is *line_out; undo_line takes it back).
bool leaf_value(Position& pos, StateInfo* states, size_t nstates, Value& out, const std::vector<Move>** line_out,
                ValueAndPV& r) {
  // The tables are indexed by both king squares.
  if (pos.king_square(BLACK) == SQ_NB || pos.king_square(WHITE) == SQ_NB) return false;
  Thread* th = pos.this_thread();
  th->bypass_tt = true;
  r = qsearch(pos, -VALUE_INFINITE, VALUE_INFINITE);
  th->bypass_tt = false;
  if (std::abs(int(r.first)) >= VALUE_MATE_IN_MAX_PLY) return false;
  const Color root = pos.side_to_move();
  size_t played = 0;
  for (const Move m : r.second) {
    if (played >= nstates || !is_valid_move(pos, m)) break;
    pos.do_move(m, states[played++], pos.gives_check(m));
  }
  const Value v = Eval::evaluate(pos);
  out = pos.side_to_move() == root ? v : -v;
  r.second.resize(played);
  if (line_out) *line_out = &r.second;
  return true;
}

void undo_line(Position& pos, const std::vector<Move>& line) {
  for (size_t i = line.size(); i > 0; --i) pos.undo_move(line[i - 1]);
}

}  // namespace

double target_probability(const PackedSfenValue& ps, double lambda) {
  const double s = winning_percentage(ps.score);
  switch (ps.result()) {
    case RESULT_WIN: return lambda * s + (1 - lambda);
    case RESULT_LOSS: return lambda * s;
    case RESULT_DRAW: return lambda * s + (1 - lambda) * 0.5;
    default: return s;
  }
}

bool QsearchTarget::init(int threads) {
  tables = std::make_unique<Eval::FactorTables>();
  if (!factor_file.empty()) {
    const std::string err = Eval::read_factor_file(factor_file, *tables, threads);
    if (!err.empty()) {
      std::cout << "Error! learn: " << err << std::endl;
      return false;
    }
  }
  learner.optimizer = optimizer;
  learner.active[Eval::FACTOR_RPP] = rpp_rate > 0;
  learner.active[Eval::FACTOR_KPP] = kpp_rate > 0;
  learner.init(factor_file.empty() ? nullptr : tables.get(), threads);
  if (!state_file.empty()) {
    const std::string err = learner.load_state(state_file);
    if (!err.empty()) {
      std::cout << "Error! learn: " << err << std::endl;
      return false;
    }
  }
  for (int g = 0; g < Eval::FACTOR_GROUP_NB; ++g) learner.eta[g] = float(eta);
  learner.eta[Eval::FACTOR_KKP] = float(eta * residual_rate);
  learner.eta[Eval::FACTOR_PP] = float(eta * pp_rate);
  learner.eta[Eval::FACTOR_RPP] = float(eta * rpp_rate);
  learner.eta[Eval::FACTOR_KPP] = float(eta * kpp_rate);
  learner.damping = float(damping);
  learner.prior = float(prior);
  // The tables now are exactly the factors' expansion.
  learner.quantise(*tables);
  Eval::expand_factors(*tables, threads);
  return true;
}

bool QsearchTarget::learn_record(Position& pos, const PackedSfenValue& ps, StateInfo* states, size_t nstates) {
  if (std::abs(int(ps.score)) >= MAX_LEARNT_SCORE) {
    ++skipped;
    return false;
  }
  const Color root = pos.side_to_move();
  Value v;
  ValueAndPV r;
  const std::vector<Move>* line = nullptr;
  if (!leaf_value(pos, states, nstates, v, &line, r)) {
    if (line) undo_line(pos, *line);
    ++skipped;
    return false;
  }
  const double p = winning_percentage(v);
  learner.add_grad(pos, root, float(p - target_probability(ps, lambda)));
  undo_line(pos, *line);
  return true;
}

void QsearchTarget::update() {
  learner.update(*tables);
  ++updates;
}

void QsearchTarget::report_test_loss(SearchContext& ctx, const PSVector& test, int threads) const {
  threads = std::max(1, std::min(threads, int(ctx.threads.size())));
  double ce = 0, sq = 0;
  uint64_t n = 0;
#pragma omp parallel num_threads(threads) reduction(+ : ce, sq, n)
  {
    Thread* th = ctx.threads[omp_get_thread_num()];
    Position& pos = th->root_pos;
    pos.set_this_thread(th);
    std::vector<StateInfo> states(MAX_PLY + 1);
#pragma omp for schedule(dynamic, 64)
    for (int64_t i = 0; i < int64_t(test.size()); ++i) {
      const PackedSfenValue& ps = test[size_t(i)];
      if (std::abs(int(ps.score)) >= MAX_LEARNT_SCORE || !set_position(pos, ps)) continue;
      Value v;
      ValueAndPV r;
      const std::vector<Move>* line = nullptr;
      if (!leaf_value(pos, states.data(), states.size(), v, &line, r)) continue;
      undo_line(pos, *line);
      const double p = std::clamp(winning_percentage(v), 1e-9, 1 - 1e-9);
      const double t = target_probability(ps, lambda);
      ce += -(t * std::log(p) + (1 - t) * std::log(1 - p));
      sq += (p - t) * (p - t);
      ++n;
    }
  }
  if (n == 0) return;  // nothing to measure: no figure at all
  std::cout << std::endl
            << "test_cross_entropy = " << ce / double(n) << " , test_rmse = " << std::sqrt(sq / double(n))
            << " , test records = " << n << std::endl;
}

bool QsearchTarget::save(const std::string& folder) const {
  Eval::FactorTables q;
  learner.quantise(q);
  std::string err = Eval::write_factor_file(Eval::eval_file_path(folder, "factors.bin"), q);
  if (err.empty()) err = learner.save_state(Eval::eval_file_path(folder, "factors_state.bin"));
  if (!err.empty()) std::cout << "Error! learn: " << err << std::endl;
  return err.empty();
}

}  // namespace Learner
