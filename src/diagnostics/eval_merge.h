// "test evalmerge dir1 dir2 outdir percent": blends two sets of KK/KKP/KPP tables.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>

struct Position;

namespace EvalMerge {

// Byte sizes of the three files (KK and KKP hold 32-bit values, KPP 16-bit).
struct Layout {
  size_t kk, kkp, kpp;
};
extern const Layout TABLE_LAYOUT;

// dir1 * percent / 100 + dir2 * (1 - percent / 100), element by element,
// truncated toward zero, written to out_dir. Progress and errors on stdout.
void merge(const std::string& dir1, const std::string& dir2, const std::string& out_dir, double percent,
           const Layout& layout = TABLE_LAYOUT);

}  // namespace EvalMerge

void eval_merge(Position& pos, std::istringstream& is);
