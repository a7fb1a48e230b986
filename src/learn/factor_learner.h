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

// Where element i of a group keeps its value: the rank of its class's
// canonical element among the group's canonical elements, and the element's
// board sign in the top two bits (a class that is its own negation has no
// board half). Elements without a value have NO_SLOT.
typedef uint32_t FactorSlot;
constexpr FactorSlot NO_SLOT = UINT32_MAX;
constexpr FactorSlot SLOT_MINUS = 1u << 30, SLOT_ZERO = 2u << 30, SLOT_RANK_MASK = SLOT_MINUS - 1;
constexpr uint32_t slot_rank(FactorSlot s) { return s & SLOT_RANK_MASK; }
constexpr float slot_sign(FactorSlot s) { return s & SLOT_ZERO ? 0.0f : s & SLOT_MINUS ? -1.0f : 1.0f; }

// The learner's state of one group: one slot per element, and per
// canonical element only its values, gradients and AdaGrad history.
struct FactorGroupState {
  std::vector<FactorSlot> slot;
  // Two floats (board, turn) per canonical element, in rank order.
  std::vector<float> w, g, g2;
  std::vector<float> n;  // records that touched each canonical element since the last update (OPT_MEAN only)

  uint64_t canonical_count() const { return w.size() / 2; }
};

// ADAGRAD: w -= eta * g / sqrt(sum of g^2), per element.
// OPT_MEAN: w -= eta * g / (n + damping), the mean error of the records
// that touched the element since the last update, shrunk towards zero for
// rare ones; an element's step grows with its error, not with how many
// elements sum into one evaluation.
enum FactorOptimizer { OPT_ADAGRAD, OPT_MEAN };

struct FactorLearner {
  std::array<FactorGroupState, Eval::FACTOR_GROUP_NB> groups;
  // Groups learnt: every group that is not optional, and the optional ones
  // switched on here or present in the starting factors.
  std::array<bool, Eval::FACTOR_GROUP_NB> active{};
  // AdaGrad step size per group, in table units; the turn half at a quarter.
  std::array<float, Eval::FACTOR_GROUP_NB> eta{};
  FactorOptimizer optimizer = OPT_ADAGRAD;
  float damping = 16.0f;
  // Added to AdaGrad's sum of squares in every step: without it an element
  // seen once moves by the full eta whatever its error (noise from rare
  // features); with it small errors make small steps.
  float prior = 1.0f;
  int threads = 1;

  // Values from start (or zero), no history; set optimizer and the
  // optional groups' active first.
  void init(const Eval::FactorTables* start, int nthreads);
  // The gradient g of pos's evaluation seen from rootColor (any scale).
  void add_grad(const Position& pos, Color rootColor, float g);
  // AdaGrad step on every canonical element, clear the gradients, write the
  // quantised values into t and expand them into the tables.
  void update(Eval::FactorTables& t);
  // Quantised values only (no step).
  void quantise(Eval::FactorTables& t) const;

  // The gradient accumulated on element i's value since the last update.
  std::array<float, 2> gradient(Eval::FactorGroup g, uint64_t i) const;

  // Values and AdaGrad history, to go on with a later round; errors as text.
  std::string save_state(const std::string& path) const;
  std::string load_state(const std::string& path);
};

}  // namespace Learner
