// Training the factorised form of the tables: float values, gradients and
// AdaGrad history of the canonical elements of every factor group; the
// update quantises them and expands the KPPT tables the search reads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "evaluate_kppt_factors.h"
#include "shogi.h"

struct Position;

namespace Learner {

struct FactorGroupState {
  // Two floats (board, turn) per element of the group, canonical ones used.
  std::vector<float> w, g, g2;
  std::vector<float> n;               // records that touched each element since the last update (OPT_MEAN)
  std::vector<Eval::FactorRef> refs;  // every element's canonical element
  std::vector<uint64_t> canonical;    // the canonical elements, in order
};

// ADAGRAD: w -= eta * g / sqrt(sum of g^2), per element.
// OPT_MEAN: w -= eta * g / (n + damping), the mean error of the records
// that touched the element since the last update, shrunk towards zero for
// rare ones; an element's step grows with its error, not with how many
// elements sum into one evaluation.
enum FactorOptimizer { OPT_ADAGRAD, OPT_MEAN };

struct FactorLearner {
  std::array<FactorGroupState, Eval::FACTOR_GROUP_NB> groups;
  // AdaGrad step size per group, in table units; the turn half at a quarter.
  std::array<float, Eval::FACTOR_GROUP_NB> eta{};
  FactorOptimizer optimizer = OPT_ADAGRAD;
  float damping = 16.0f;
  // Added to AdaGrad's sum of squares in every step: without it an element
  // seen once moves by the full eta whatever its error (noise from rare
  // features); with it small errors make small steps.
  float prior = 1.0f;
  int threads = 1;

  // Values from start (or zero), no history.
  void init(const Eval::FactorTables* start, int nthreads);
  // The gradient g of pos's evaluation seen from rootColor (any scale).
  void add_grad(const Position& pos, Color rootColor, float g);
  // AdaGrad step on every canonical element, clear the gradients, write the
  // quantised values into t and expand them into the tables.
  void update(Eval::FactorTables& t);
  // Quantised values only (no step).
  void quantise(Eval::FactorTables& t) const;

  // Values and AdaGrad history, to go on with a later round; errors as text.
  std::string save_state(const std::string& path) const;
  std::string load_state(const std::string& path);
};

}  // namespace Learner
