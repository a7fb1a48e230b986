/*
 * Reads decimal text without ever overflowing: parse_leading_int() does the scanning, and the
 * other two add their own clamping or stricter word rules.
 */
#include "parse_int.h"

#include <algorithm>
#include <climits>
#include <istream>
#include <limits>

bool parse_leading_int(const std::string& s, int64_t& out, size_t* end) {
  size_t i = 0;
  const bool negative = i < s.size() && s[i] == '-';
  if (negative || (i < s.size() && s[i] == '+')) ++i;
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  // The magnitude is gathered as a negative number, which reaches INT64_MIN.
  constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const int digit = s[i] - '0';
    // Tests before multiplying. With v at -922337203685477580, digit 8 lands exactly on INT64_MIN,
    // while digit 9 saturates; once there, v stays there.
    v = v < (lowest + digit) / 10 ? lowest : v * 10 - digit;
  }
  out = negative ? v : (v == lowest ? std::numeric_limits<int64_t>::max() : -v);
  if (end) *end = i;
  return true;
}

int leading_int(const std::string& s) {
  int64_t v = 0;
  parse_leading_int(s, v);
  return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

uint64_t read_count(std::istream& is, uint64_t def) {
  std::string word;
  int64_t v = 0;
  size_t end = 0;
  // The first character test refuses signs; comparing end refuses trailing text such as "12x".
  if (!(is >> word) || word[0] < '0' || word[0] > '9' || !parse_leading_int(word, v, &end) || end != word.size())
    return def;
  return uint64_t(v);
}
