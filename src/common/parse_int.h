// Decimal integers in text: one reading rule for options, commands and files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

// The integer at the start of s: an optional '+' or '-', then decimal digits,
// saturated to the int64_t range. False (out unchanged) when s does not start
// that way. *end receives the index just past the digits.
bool parse_leading_int(const std::string& s, int64_t& out, size_t* end = nullptr);

// The leading integer of s clamped to the int range; 0 when s does not start
// with one.
int leading_int(const std::string& s);

// The next word of is as a count: digits only, else def (also when is has no
// more words).
uint64_t read_count(std::istream& is, uint64_t def);
