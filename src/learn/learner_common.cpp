// Helpers shared by generation and learning.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <type_traits>

#include "evaluate_kppt.h"
#include "learner.h"
#include "position.h"

namespace Learner {

std::string now_text() {
  const std::time_t t = std::time(nullptr);
  char buf[64];
  // ctime_r's text ends in a newline, so the fallback is a bare newline and callers can print
  // either without adding one.
  return ctime_r(&t, buf) ? std::string(buf) : std::string("\n");
}

namespace {

// The whole text as a number of type T; no sign for unsigned types.
template <typename T>
bool parse_whole(const std::string& text, T& out) {
  // The strto functions would read an empty text as 0 with nothing left over, so it is refused
  // here.
  if (text.empty()) return false;
  const char* b = text.c_str();
  char* e = nullptr;
  // They set errno only on failure, so a stale value would reject a good number.
  errno = 0;
  if constexpr (std::is_floating_point_v<T>) {
    const double v = std::strtod(b, &e);
    // Rejects trailing characters as in 12x, values out of range, and the words inf and nan, which
    // strtod accepts.
    if (*e || errno || !std::isfinite(v)) return false;
    out = T(v);
  } else if constexpr (std::is_unsigned_v<T>) {
    // strtoull would take -1 and wrap it to the largest value.
    if (!std::isdigit(static_cast<unsigned char>(b[0]))) return false;
    const unsigned long long v = std::strtoull(b, &e, 10);
    if (*e || errno) return false;
    out = T(v);
    if (static_cast<unsigned long long>(out) != v) return false;
  } else {
    const long long v = std::strtoll(b, &e, 10);
    if (*e || errno) return false;
    out = T(v);
    // Converting back shows a lost value: with a 32-bit int, 3000000000 becomes -1294967296 and is
    // refused.
    if (static_cast<long long>(out) != v) return false;
  }
  return true;
}

}  // namespace

template <typename T>
bool read_word_value(std::istream& is, const char* cmd, const std::string& word, T& out, T lo, T hi) {
  std::string text;
  T v{};
  // out is written only on success, so a caller's default survives a bad word; the word itself is
  // consumed either way.
  if (is >> text && parse_whole(text, v) && v >= lo && v <= hi) {
    out = v;
    return true;
  }
  std::cout << "Error! " << cmd << ": " << word << " needs a number from " << lo << " to " << hi;
  if (!text.empty()) std::cout << ", not " << text;
  std::cout << "." << std::endl;
  return false;
}

// The template's body is in this file, so a further type needs its own line here to link from
// elsewhere.
template bool read_word_value<int>(std::istream&, const char*, const std::string&, int&, int, int);
template bool read_word_value<uint64_t>(std::istream&, const char*, const std::string&, uint64_t&, uint64_t, uint64_t);
template bool read_word_value<double>(std::istream&, const char*, const std::string&, double&, double, double);

bool read_word_text(std::istream& is, const char* cmd, const std::string& word, std::string& out) {
  std::string text;
  if (is >> text) {
    out = text;
    return true;
  }
  std::cout << "Error! " << cmd << ": " << word << " needs a value." << std::endl;
  return false;
}

bool read_word_choice(std::istream& is, const char* cmd, const std::string& word, const char* a, const char* b,
                      std::string& out) {
  // out is already overwritten when the choice is refused, unlike in read_word_value.
  if (!read_word_text(is, cmd, word, out)) return false;
  if (out == a || out == b) return true;
  std::cout << "Error! " << cmd << ": " << word << " is " << a << " or " << b << ", not " << out << "." << std::endl;
  return false;
}

bool is_valid_move(const Position& pos, Move m) { return pos.pseudo_legal<true>(m) && pos.legal(m); }

bool set_position(Position& pos, const PackedSfenValue& ps) {
  // Saved before decoding and put back whether or not it succeeds.
  Thread* th = pos.this_thread();
  const bool ok = pos.set_from_packed_sfen(ps.sfen);
  pos.set_this_thread(th);
  // Filled once here, the sums of every move's child follow differentially.
  if (ok) Eval::ensure_eval_sums(pos);
  // A king that could be taken is no position to search.
  return ok && !pos.attackers_to(pos.side_to_move(), pos.king_square(~pos.side_to_move()));
}

}  // namespace Learner
