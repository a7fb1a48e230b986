// KPPT evaluation: king-king, king-king-piece and king-piece-piece tables,
// each entry a (board, turn) pair, with full and differential computation.
#pragma once

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>

#include "eval_table_files.h"
#include "evaluate_kppt_storage.h"
#include "kppt_sum.h"
#include "shogi.h"

struct Position;
struct StateInfo;

namespace Eval {

struct ExtBonaPiece;

// Features that index the tables (king features never do).
constexpr int KPPT_FEATURE_NB = 1548;

// Table elements: board component first, then turn component.
typedef std::array<int32_t, 2> ValueKk;
typedef std::array<int32_t, 2> ValueKkp;
typedef std::array<int16_t, 2> ValueKpp;
static_assert(sizeof(ValueKk) == 8 && sizeof(ValueKkp) == 8, "kk/kkp elements are two int32");
static_assert(sizeof(ValueKpp) == 4, "a kpp element is one 32-bit word, board in the low half");

typedef ValueKk KkTable[SQ_NB][SQ_NB];
typedef ValueKkp KkpTable[SQ_NB][SQ_NB][KPPT_FEATURE_NB];
typedef ValueKpp KppTable[SQ_NB][KPPT_FEATURE_NB][KPPT_FEATURE_NB];
static_assert(sizeof(KkTable) == EVAL_TABLE_FILES[KK_FILE].bytes, "KK file size");
static_assert(sizeof(KkpTable) == EVAL_TABLE_FILES[KKP_FILE].bytes, "KKP file size");
static_assert(sizeof(KppTable) == EVAL_TABLE_FILES[KPP_FILE].bytes, "KPP file size");

// The tables stay at fixed addresses (evaluate_kppt_storage.h): zero at
// program start, then the files mapped read-only or a private copy of them.
// Index as kk[bk][wk], kkp[bk][wk][f], kpp[k][f1][f2].
extern ValueKk (*const kk)[SQ_NB];
extern ValueKkp (*const kkp)[SQ_NB][KPPT_FEATURE_NB];
extern ValueKpp (*const kpp)[KPPT_FEATURE_NB][KPPT_FEATURE_NB];

// ---- full and differential computation
// Full computation; stores the sums in the current StateInfo.
Value compute_eval(const Position& pos);
// Value for the side to move, computing the sums first if needed.
Value evaluate(const Position& pos);
// Make sure the current sums are computed; no value needed.
void ensure_eval_sums(const Position& pos);
// Fill the current sums, differentially from the parent when possible.
void evaluate_body(const Position& pos);
// While one lives, the KPP sums after king moves on this thread are derived
// from the sums the king had earlier on its new square (the evaluation
// values are the same). For the duration of one search: the tables must not
// change meanwhile.
struct KingSumsScope {
  KingSumsScope();
  ~KingSumsScope();
  KingSumsScope(const KingSumsScope&) = delete;
  KingSumsScope& operator=(const KingSumsScope&) = delete;
};
// Contribution of one feature against the whole current piece list.
KpptSum feature_contribution(const Position& pos, const ExtBonaPiece& f);

// ---- files, checksum, statistics
// (The fuzz build replaces evaluate_kppt_io.cpp by fuzz/eval_zero_tables.cpp:
// a change of these declarations goes there too.) The file names and sizes
// are in eval_table_files.h.

// dir + name with a '/' between unless dir is empty or already ends in one.
std::string eval_file_path(const std::string& dir, const std::string& name);

// Load the three files from the directory configured (option "EvalDir"). A
// relative one is resolved by DataPath, and one "info string" line names the
// directory used (or the places searched in vain).
void load_eval(const std::string& configured, TableStorage how = TableStorage::SHARED);
// Load the three files from dir, mapped read-only and shared between
// processes (the default) or as a private copy (option "EvalShare" false).
// A missing or wrong-sized file prints the failure line and ends the
// process with exit code 1.
void load_eval_impl(const std::string& dir, TableStorage how = TableStorage::SHARED);

// Sum mod 2^32 of every 32-bit word of kk, kkp and kpp.
uint32_t calc_check_sum();
// Checksum taken right after loading.
extern uint32_t eval_sum;

// Evaluation part of "isready": load from the configured directory on the
// first call (and store eval_sum), verify the checksum on later calls.
void is_ready_eval(const std::string& configured, TableStorage how = TableStorage::SHARED);

// Dump every evaluation term of pos ("evalstat").
void print_eval_stat(const Position& pos);

// USI commands "eval" and "evalstat".
void eval_cmd(const Position& pos);
void evalstat_cmd(const Position& pos);

}  // namespace Eval
