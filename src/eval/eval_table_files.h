#pragma once
// The three evaluation table files, their names and exact sizes in bytes.
// This is the one list: cmake/default_eval.cmake reads the three lines of
// EVAL_TABLE_FILES below, and tools/train/test_table_files.py checks that
// the Python tools hold the same names and sizes.

#include <cstdint>

namespace Eval {

struct TableFile {
  const char* name;
  uint64_t bytes;
};

enum TableFileIndex : int { KK_FILE, KKP_FILE, KPP_FILE, TABLE_FILE_NB };

// KK: [81][81] pairs of int32; KKP: [81][81][1548] pairs of int32;
// KPP: [81][1548][1548] pairs of int16. One entry a line, as cmake reads them.
// clang-format off
constexpr TableFile EVAL_TABLE_FILES[TABLE_FILE_NB] = {
  {"KK_synthesized.bin", 52488},
  {"KKP_synthesized.bin", 81251424},
  {"KPP_synthesized.bin", 776402496},
};
// clang-format on

constexpr const char* KK_FILE_NAME = EVAL_TABLE_FILES[KK_FILE].name;
constexpr const char* KKP_FILE_NAME = EVAL_TABLE_FILES[KKP_FILE].name;
constexpr const char* KPP_FILE_NAME = EVAL_TABLE_FILES[KPP_FILE].name;

}  // namespace Eval
