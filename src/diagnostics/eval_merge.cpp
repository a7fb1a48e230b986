// Blending two evaluation table sets file by file.
#include "eval_merge.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "eval_table_files.h"
#include "evaluate_kppt.h"

namespace EvalMerge {

// Reads two table sets into zeroed heap buffers, blends the second into the first in place, and
// writes the result under the same three file names. Index 0, 1 and 2 mean KK, KKP and KPP in the
// layout sizes, the file name list and the buffers alike, so the three orders must agree. The
// console command parses and echoes its arguments, then calls merge with the real table sizes;
// another Layout lets merge work on smaller files.
const Layout TABLE_LAYOUT = {sizeof(Eval::KkTable), sizeof(Eval::KkpTable), sizeof(Eval::KppTable)};

namespace {

using Eval::eval_file_path;

const char* name_of(int i) { return Eval::EVAL_TABLE_FILES[i].name; }

// One set of the three tables, zero until read. calloc keeps the untouched
// pages free until the files fill them.
struct KKPT_reader {
  char* table[3] = {nullptr, nullptr, nullptr};
  size_t size[3];

  explicit KKPT_reader(const Layout& l) : size{l.kk, l.kkp, l.kpp} {
    for (int i = 0; i < 3; ++i) table[i] = static_cast<char*>(std::calloc(size[i], 1));
  }
  ~KKPT_reader() {
    for (char* t : table) std::free(t);
  }
  bool allocated() const { return table[0] && table[1] && table[2]; }

  // Stops silently at the first file that cannot be opened.
  void read(const std::string& dir) {
    for (int i = 0; i < 3; ++i) {
      std::ifstream f(eval_file_path(dir, name_of(i)), std::ios::binary);
      if (!f) return;
      f.read(table[i], std::streamsize(size[i]));
    }
  }
};

template <typename T>
void blend(char* a, const char* b, size_t bytes, double p) {
  // With percent 75, p is 0.75, and entries 10 and -3 give 7.5 - 0.75 = 6.75, stored as 6.
  T* x = reinterpret_cast<T*>(a);
  const T* y = reinterpret_cast<const T*>(b);
  for (size_t i = 0; i < bytes / sizeof(T); ++i) x[i] = T(p * double(x[i]) + (1 - p) * double(y[i]));
}

}  // namespace

void merge(const std::string& dir1, const std::string& dir2, const std::string& out_dir, double percent,
           const Layout& layout) {
  KKPT_reader a(layout), b(layout);
  if (!a.allocated() || !b.allocated()) {
    std::cout << "ERROR! : out of memory." << std::endl << "..done" << std::endl;
    return;
  }
  // A file that does not open leaves its table and the later ones at zero, so this set adds
  // nothing to the blend there.
  a.read(dir1);
  b.read(dir2);
  const double p = percent / 100;
  // The element type must match the file: each half of a pair is blended as a number of its own.
  blend<int32_t>(a.table[0], b.table[0], a.size[0], p);
  blend<int32_t>(a.table[1], b.table[1], a.size[1], p);
  blend<int16_t>(a.table[2], b.table[2], a.size[2], p);

  for (int i = 0; i < 3; ++i) {
    std::ofstream f(eval_file_path(out_dir, name_of(i)), std::ios::binary | std::ios::trunc);
    if (!f) {
      std::cout << "ERROR! : write error." << std::endl;
      break;
    }
    f.write(a.table[i], std::streamsize(a.size[i]));
  }
  std::cout << "..done" << std::endl;
}

}  // namespace EvalMerge

void eval_merge(Position&, std::istringstream& is) {
  std::string dir1, dir2, out_dir;
  double percent = 0;
  is >> dir1 >> dir2 >> out_dir >> percent;
  std::cout << std::endl
            << "eval merge KKPT" << std::endl
            << "dir1    : " << dir1 << std::endl
            << "dir2    : " << dir2 << std::endl
            << "OutDir  : " << out_dir << std::endl
            << "percent : " << percent << std::endl;
  EvalMerge::merge(dir1, dir2, out_dir, percent);
}
