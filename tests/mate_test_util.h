// Shared helpers of the mate detector tests: table set-up and test names
// made from the description of a case.
#pragma once

#include <cctype>
#include <string>

#include "position_test_util.h"

namespace MateTest {

using PositionTest::init_tables;

// The case description with every character that a test name cannot hold replaced by '_'.
inline std::string case_name(const char* name) {
  std::string s;
  for (const char* p = name; *p; ++p) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return s;
}

}  // namespace MateTest
