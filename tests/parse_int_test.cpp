// The one integer reader: signs, saturation, where the digits end, counts.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "parse_int.h"

TEST(ParseInt, LeadingInteger) {
  struct Case {
    const char* s;
    bool ok;
    int64_t v;
    // Index just past the last digit, with a sign counted: "-7x" gives 2. Digits beyond the
    // saturation point are still consumed, so the 23-digit case ends at 23.
    size_t end;
  } cases[] = {
      {"0", true, 0, 1},
      {"+12", true, 12, 3},
      {"-7x", true, -7, 2},
      {"0012 3", true, 12, 4},
      {"9223372036854775807", true, INT64_MAX, 19},
      {"9223372036854775808", true, INT64_MAX, 19},
      {"99999999999999999999999", true, INT64_MAX, 23},
      {"-9223372036854775808", true, INT64_MIN, 20},
      {"-9223372036854775809", true, INT64_MIN, 20},
      {"", false, 0, 0},
      {"-", false, 0, 0},
      {"+-1", false, 0, 0},
      {" 1", false, 0, 0},
      {"x1", false, 0, 0},
  };
  for (const Case& c : cases) {
    // Sentinels that no successful case yields: on failure both outputs must keep 42 and 99, which
    // shows the reader leaves them untouched.
    int64_t v = 42;
    size_t end = 99;
    EXPECT_EQ(parse_leading_int(c.s, v, &end), c.ok) << c.s;
    EXPECT_EQ(v, c.ok ? c.v : 42) << c.s;
    EXPECT_EQ(end, c.ok ? c.end : 99) << c.s;
  }
  EXPECT_EQ(leading_int("12abc"), 12);
  EXPECT_EQ(leading_int("abc"), 0);
  // This value fits in int64_t, so the limit applied here is that of int: the result clamps
  // instead of wrapping.
  EXPECT_EQ(leading_int("-99999999999"), INT_MIN);
  EXPECT_EQ(leading_int("99999999999"), INT_MAX);
}

TEST(ParseInt, CountWords) {
  std::istringstream is("25 007 -3 4x +5");
  EXPECT_EQ(read_count(is, 1), 25u);
  EXPECT_EQ(read_count(is, 1), 7u);
  EXPECT_EQ(read_count(is, 1), 1u);  // no sign
  EXPECT_EQ(read_count(is, 1), 1u);  // digits only
  EXPECT_EQ(read_count(is, 1), 1u);
  // A fallback other than 1 shows that the result comes from the second argument and is not a
  // fixed value.
  EXPECT_EQ(read_count(is, 9), 9u);  // no word left
}
