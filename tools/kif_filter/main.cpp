// kif_filter <sente|gote|other> <threshold> <start index>
// Prints the names of the KIF records in "./" in which the chosen side's
// evaluation stayed on its side of the threshold from the start index on.
#include <cstdio>

#include "kif_filter.h"

int main(int argc, char* argv[]) {
  int32_t threshold = 0, start = 0;
  if (argc < 4 || !KifFilter::parse_argument(argv[2], threshold) || !KifFilter::parse_argument(argv[3], start)) {
    std::fprintf(stderr,
                 "usage: kif_filter <side> <threshold> <start index>\n"
                 "  side: sente | gote (any other word selects every finished record)\n"
                 "  threshold, start index: decimal integers\n");
    return 2;
  }
  return KifFilter::run(KifFilter::parse_side(argv[1]), threshold, start, stdout);
}
