// kif_filter's record parser and selection: the first nine bytes choose the
// side, the threshold and the start index, the rest is the record text.
// Filling in the loser's values keeps the number of values, and a record
// that is selected has a result line.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "kif_filter.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const KifFilter::Side side = data[0] % 3 == 0   ? KifFilter::Side::SENTE
                               : data[0] % 3 == 1 ? KifFilter::Side::GOTE
                                                  : KifFilter::Side::ANY;
  int32_t threshold, start;
  std::memcpy(&threshold, data + 1, 4);
  std::memcpy(&start, data + 5, 4);
  const std::string_view text(reinterpret_cast<const char*>(data + 9), size - 9);

  KifFilter::Record r = KifFilter::parse_record(text);
  const size_t n = r.values.size();
  KifFilter::fill_missing(r);
  if (r.values.size() != n) fail("fill_missing changed the number of values");
  if (KifFilter::selected(r, side, threshold, start) && !r.first_player_won && !r.second_player_won)
    fail("a record without a result was selected");

  std::string out;
  KifFilter::filter_record("game.kif", text, side, threshold, start, out);
  return 0;
}
