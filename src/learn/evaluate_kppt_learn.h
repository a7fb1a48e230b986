// Learning side of the KPPT tables: a float shadow of every table element
// with its accumulated gradient and AdaGrad history, the gradient of one
// position, the weight update and saving the tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

#include "evaluate_bona_piece.h"
#include "evaluate_kppt.h"
#include "shogi.h"

struct Position;

namespace Eval {

// One shadow element: value, gradient since the last update, sum of squared
// gradients; [0] the board component, [1] the turn component.
struct Weight {
  float w[2];
  float g[2];
  float g2[2];
};
static_assert(sizeof(Weight) == 24, "six floats");
static_assert(offsetof(Weight, g) % 8 == 0, "the gradient pair is updated as one 64-bit word");

typedef Weight KkWeights[SQ_NB][SQ_NB];
typedef Weight KkpWeights[SQ_NB][SQ_NB][KPPT_FEATURE_NB];
typedef Weight KppWeights[SQ_NB][KPPT_FEATURE_NB][KPPT_FEATURE_NB];
static_assert(sizeof(KkWeights) == 157464, "kk shadow size");
static_assert(sizeof(KkpWeights) == 243754272ULL, "kkp shadow size");
static_assert(sizeof(KppWeights) == 4658414976ULL, "kpp shadow size");

// Null until init_grad.
extern Weight (*kk_w_)[SQ_NB];
extern Weight (*kkp_w_)[SQ_NB][KPPT_FEATURE_NB];
extern Weight (*kpp_w_)[KPPT_FEATURE_NB][KPPT_FEATURE_NB];

// Clamps of the stored table values.
constexpr float KK_W_MIN = -131072.0f, KK_W_MAX = 131068.0f;
constexpr float KPP_W_MIN = -16384.0f, KPP_W_MAX = 16383.0f;  // also KKP

// Allocate the shadow arrays and copy the tables into w; once per process.
void init_grad();
// Free the shadow arrays so that the next init_grad starts afresh (tests).
void release_grad();

// Add the gradient delta (clamped to +-100) of pos's evaluation seen from rootColor.
void add_grad(const Position& pos, Color rootColor, double delta);

// Threads of the update's parallel region (set by the learning driver).
void set_update_threads(int n);
// AdaGrad step on every element, clear the gradients, store into the tables.
void update_weights();

// Write the three tables into save_dir (option "EvalSaveDir") joined with
// name (a relative save_dir is the first of its DataPath candidates that
// exists). True when all three were written; the folder used goes to folder_out.
bool save_eval(const std::string& save_dir, const std::string& name, std::string* folder_out = nullptr);

// Canonical linear [81][1548][1548] index of the KPP element (k, a, b).
uint64_t get_kpp_index(Square k, BonaPiece a, BonaPiece b);

}  // namespace Eval
