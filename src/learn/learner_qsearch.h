// The cheap learning target of "learn": one quiescence search per record,
// the cross-entropy between the evaluation at its leaf and a blend of the
// recorded score and the game result, learnt into the factorised tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "evaluate_kppt_factors.h"
#include "factor_learner.h"
#include "learner.h"

struct Position;
struct SearchContext;
struct StateInfo;

namespace Learner {

struct QsearchTarget {
  // Weight of the recorded score in the target; the game result has the rest.
  double lambda = 0.5;
  // AdaGrad step of the shared terms, in table units; the king-king-piece
  // residual learns at eta * residual_rate.
  double eta = 32.0;
  double residual_rate = 0.25;
  // The piece-pair terms: some 1400 of them sum into one evaluation (KP:
  // 76), so the same step per element moves the value much further.
  double pp_rate = 1.0;
  // The pair terms relative to the king (shared by all king squares) and
  // the per-king pair residual, at eta times these; 0 leaves a group out
  // unless the starting factors hold it.
  double rpp_rate = 0.0;
  double kpp_rate = 0.0;
  FactorOptimizer optimizer = OPT_ADAGRAD;
  double damping = 16.0;
  double prior = 1.0;       // AdaGrad's added sum of squares
  std::string factor_file;  // starting factors, if any
  std::string state_file;   // starting AdaGrad state, if any

  FactorLearner learner;
  std::unique_ptr<Eval::FactorTables> tables;
  std::atomic<uint64_t> skipped{0};  // mates and records without a usable leaf
  uint64_t updates = 0;

  // Load the starting point and expand it into the tables; false (with
  // one line printed) when a file is refused.
  bool init(int threads);
  // The gradient of one record; false when it gives none.
  bool learn_record(Position& pos, const PackedSfenValue& ps, StateInfo* states, size_t nstates);
  // One step, quantise, expand.
  void update();
  // Cross-entropy and win-probability error on the test set, computed on
  // the positions of the first threads threads of ctx.
  void report_test_loss(SearchContext& ctx, const PSVector& test, int threads) const;
  // Factors and state into folder; false when a file could not be written.
  bool save(const std::string& folder) const;
};

// The target of a record: lambda * wp(score) + (1 - lambda) * result, or
// wp(score) alone when the record has no result.
double target_probability(const PackedSfenValue& ps, double lambda);

}  // namespace Learner
