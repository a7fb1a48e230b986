// Game-record filter: reads the evaluations of analysed KIF records
// (Shift-JIS, matched as raw bytes) and decides which records one side led.
// Header-only so the tests can use the logic without linking the tool.
#pragma once

#include <dirent.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace KifFilter {

// Shift-JIS byte strings.
constexpr std::string_view COMMENT_MARK = "\x2A\x2A";                                 // "**"
constexpr std::string_view EVAL_LABEL = "\x95\x5D\x89\xBF";                           // 評価
constexpr std::string_view PV_LABEL = "\x93\xC7\x82\xDD\x8B\xD8";                     // 読み筋
constexpr std::string_view MATE_FIRST = "\x2B\x8B\x6C";                               // +詰
constexpr std::string_view MATE_SECOND = "\x2D\x8B\x6C";                              // -詰
constexpr std::string_view SECOND_WINS = "\x8C\xE3\x8E\xE8\x82\xCC\x8F\x9F\x82\xBF";  // 後手の勝ち
constexpr std::string_view FIRST_WINS = "\x90\xE6\x8E\xE8\x82\xCC\x8F\x9F\x82\xBF";   // 先手の勝ち

// The evaluation label is followed by one more character ("評価値"): skip 6 bytes.
constexpr size_t EVAL_LABEL_SKIP = 6;
static_assert(EVAL_LABEL.size() == 4 && PV_LABEL.size() == 6 && FIRST_WINS.size() == 10);

// Values of this magnitude are mate scores and never count against a side.
constexpr int64_t MATE_MAGNITUDE = 10000;

struct Record {
  std::vector<int32_t> values;
  bool first_player_won = false;
  bool second_player_won = false;
};

enum class Side { SENTE, GOTE, ANY };

inline Side parse_side(std::string_view word) {
  return word == "sente" ? Side::SENTE : word == "gote" ? Side::GOTE : Side::ANY;
}

inline int32_t saturate(int64_t v) {
  constexpr int64_t lo = std::numeric_limits<int32_t>::min();
  constexpr int64_t hi = std::numeric_limits<int32_t>::max();
  return int32_t(v < lo ? lo : v > hi ? hi : v);
}

// Reads a leading integer like formatted stream input: blanks skipped, optional
// sign, digits, rest ignored. No number gives 0; overflow gives the nearest limit.
// `digits_seen` reports whether a number was present.
inline int32_t read_leading_int(std::string_view s, bool* digits_seen = nullptr) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t magnitude = 0;
  size_t first_digit = i;
  // Once past the 32-bit range the exact magnitude no longer matters.
  constexpr int64_t cap = int64_t(1) << 40;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (magnitude < cap) magnitude = magnitude * 10 + (s[i] - '0');
    ++i;
  }
  bool ok = i > first_digit;
  if (digits_seen) *digits_seen = ok;
  if (!ok) return 0;
  return saturate(negative ? -magnitude : magnitude);
}

// Strict form for the command-line arguments: the whole word must be a 32-bit number.
inline bool parse_argument(const char* text, int32_t& out) {
  std::string_view s(text);
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  size_t j = i;
  if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
  if (j == s.size() || s.size() - j > 10) return false;
  for (size_t k = j; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  int64_t magnitude = 0;
  for (size_t k = j; k < s.size(); ++k) magnitude = magnitude * 10 + (s[k] - '0');
  int64_t v = s[i] == '-' ? -magnitude : magnitude;
  if (v != saturate(v)) return false;
  out = int32_t(v);
  return true;
}

inline bool contains(std::string_view s, std::string_view pat) { return s.find(pat) != std::string_view::npos; }

// Value of the evaluation field that starts at the label position `eval`.
inline int32_t evaluation_value(std::string_view line, size_t eval) {
  size_t start = eval + EVAL_LABEL_SKIP;
  if (start > line.size()) return 0;  // truncated label: no value text at all
  size_t pv = line.find(PV_LABEL);
  std::string_view text =
      (pv == std::string_view::npos || pv < start) ? line.substr(start) : line.substr(start, pv - start);
  // "+詰" wins when both marks occur: the replacement text no longer holds "-詰".
  if (contains(text, MATE_FIRST)) return 30000;
  if (contains(text, MATE_SECOND)) return -30000;
  return read_leading_int(text);
}

// One line of a record, without its newline.
inline void scan_line(std::string_view line, Record& r) {
  size_t eval = line.find(EVAL_LABEL);
  if (eval != std::string_view::npos) r.values.push_back(evaluation_value(line, eval));
  else if (contains(line, COMMENT_MARK)) r.values.push_back(0);
  if (contains(line, SECOND_WINS)) r.second_player_won = true;
  if (contains(line, FIRST_WINS)) r.first_player_won = true;
}

inline Record parse_record(std::string_view text) {
  Record r;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      scan_line(text.substr(pos), r);
      break;
    }
    scan_line(text.substr(pos, nl - pos), r);
    pos = nl + 1;
  }
  return r;
}

// Mean of two neighbours, truncated toward zero; 64-bit so the sum cannot overflow.
inline int32_t average(int32_t a, int32_t b) { return int32_t((int64_t(a) + int64_t(b)) / 2); }

// Fills the values of the loser's moves, which the analysing GUI leaves empty.
// Returns true when the record claims both results ("unusual error!!").
inline bool fill_missing(Record& r) {
  std::vector<int32_t>& v = r.values;
  const size_t half = v.size() / 2;
  if (r.second_player_won && half >= 3)
    for (size_t k = 1; k <= half - 2; ++k) v[2 * k] = average(v[2 * k - 1], v[2 * k + 1]);
  const bool unusual = r.second_player_won && r.first_player_won;
  if (r.first_player_won && half >= 2)
    for (size_t k = 0; k <= half - 2; ++k) v[2 * k + 1] = average(v[2 * k], v[2 * k + 2]);
  return unusual;
}

inline bool violates(int32_t value, Side side, int32_t threshold) {
  int64_t magnitude = value < 0 ? -int64_t(value) : int64_t(value);
  if (magnitude >= MATE_MAGNITUDE) return false;
  switch (side) {
    case Side::SENTE: return value < threshold;
    case Side::GOTE: return value > threshold;
    default: return false;
  }
}

// Records without a result line are never selected.
inline bool selected(const Record& r, Side side, int32_t threshold, int32_t start) {
  if (!r.first_player_won && !r.second_player_won) return false;
  size_t from = start < 0 ? 0 : size_t(start);
  for (size_t i = from; i < r.values.size(); ++i)
    if (violates(r.values[i], side, threshold)) return false;
  return true;
}

// Whole file into `buf`; a file that cannot be read (e.g. a directory) reads as empty.
inline void read_file(const char* path, std::string& buf) {
  buf.clear();
  FILE* f = std::fopen(path, "rb");
  if (!f) return;
  char chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) buf.append(chunk, got);
  std::fclose(f);
}

// Processes one record's text and writes what it prints to `out`.
inline void filter_record(std::string_view name, std::string_view text, Side side, int32_t threshold, int32_t start,
                          std::string& out) {
  Record r = parse_record(text);
  if (fill_missing(r)) out += "unusual error!!\n";
  if (selected(r, side, threshold, start)) {
    out.append(name.data(), name.size());
    out += '\n';
  }
}

// Walks the current directory in listing order. Returns the exit status:
// 1 when "./" cannot be opened, else 0.
inline int run(Side side, int32_t threshold, int32_t start, FILE* out) {
  DIR* dir = opendir("./");
  if (!dir) return 1;
  std::string text, printed;
  while (dirent* entry = readdir(dir)) {
    std::string_view name(entry->d_name);
    if (!contains(name, ".kif")) continue;
    read_file(entry->d_name, text);
    printed.clear();
    filter_record(name, text, side, threshold, start, printed);
    std::fwrite(printed.data(), 1, printed.size(), out);
  }
  closedir(dir);
  std::fflush(out);
  return 0;
}

}  // namespace KifFilter
