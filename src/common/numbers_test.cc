// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Numbers read from configuration and subject text, and numbers written into
// replies and logs: the decimal at the start of a text, the shortest exact
// fixed-notation form with its sign position, and whole numbers read and
// written exactly.

#include "common/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace common {
namespace {

// Runs the readers and writers of numbers over tables of literal cases, then sends some doubles
// through both directions. Doubles are compared exactly, so a result off by one bit fails. Each
// loop prints the input with a failure, which identifies the row. The tests share no state and can
// run in any order.
TEST(Numbers, ParseTakesLeadingDecimalOnly) {
  struct Case {
    const char* text;
    double expected;
  };
  // An exponent counts only once a digit follows, so "5E+" ends after the 5. "0x10" ends after its
  // 0. "inf" and "nan" hold no digits and are turned down before from_chars, which would accept
  // them.
  const Case cases[] = {
      {"700 bytes", 700}, {"1500", 1500},    {".", 0},
      {".5", 0.5},        {"5.", 5},         {"5E", 5},
      {"5E+", 5},         {"5e-x", 5},       {"1e3", 1000},
      {"2.5E-1", 0.25},   {"  -2.5x", -2.5}, {"+3", 3},
      {"-", 0},           {"+.", 0},         {"0x10", 0},
      {"inf", 0},         {"-infinity", 0},  {"nan", 0},
      {"1e999", 0},       {"-1e999", 0},     {"", 0},
      {"abc", 0},         {"\t5", 0},  // only blanks are skipped
      {"- 5", 0},         {"007", 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_number(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(Numbers, FormatGivesShortestExactFixedForm) {
  struct Case {
    double value;
    std::string expected;
  };
  // -0.0 leaves by the early test for zero, so no "-" appears. For 1e-7 the exponent gives point =
  // -6: "0.", six zeros, then the 1. 16777217 is 2^24 + 1, which a float cannot hold, so narrowing
  // would show.
  const Case cases[] = {
      {5, " 5"},
      {0, " 0"},
      {-0.0, " 0"},
      {2.5, " 2.5"},
      {0.5, " 0.5"},
      {-3, "-3"},
      {-0.25, "-0.25"},
      {1500, " 1500"},
      {1e30, " 1" + std::string(30, '0')},
      {16777217, " 16777217"},
      {9007199254740992.0, " 9007199254740992"},
      {0.1, " 0.1"},
      {1e-7, " 0.0000001"},
      {123.456, " 123.456"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_number(c.value), c.expected) << c.value;
  }
}

TEST(Numbers, BareFormHasNoSignBlank) {
  EXPECT_EQ(format_number_bare(5), "5");
  EXPECT_EQ(format_number_bare(-3), "-3");
  EXPECT_EQ(format_number_bare(0.5), "0.5");
  // NaN is unequal to 0, so it takes the isfinite test to get "0".
  EXPECT_EQ(format_number_bare(std::nan("")), "0");
}

TEST(Numbers, FormattedValuesReadBack) {
  // parse_number skips the blank that format_number puts before positive values. -1e-300 is
  // written with 299 zeros between the point and its 1.
  for (const double value : {1.0 / 3, 2.0 / 3e10, 6.02e23, -1e-300, 4503599627370497.0}) {
    EXPECT_EQ(parse_number(format_number(value)), value) << format_number(value);
  }
}

TEST(Numbers, IntegersWrittenWithOnlyTheirSign) {
  EXPECT_EQ(format_integer(0), "0");
  EXPECT_EQ(format_integer(-7), "-7");
  // The sign and 19 digits take 20 bytes, as do the 20 digits of the unsigned maximum below; both
  // fit the 24-byte buffer.
  EXPECT_EQ(format_integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(format_integer(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
}

TEST(Numbers, ZeroPaddedAsDatesAndStampsNeedThem) {
  struct Case {
    std::int64_t value;
    std::size_t width;
    std::string expected;
  };
  // The width includes the sign: "-5" in 3 gets one zero, inserted after the "-".
  const Case cases[] = {
      {7, 2, "07"},      {0, 2, "00"},   {26, 2, "26"},
      {2026, 4, "2026"}, {5, 4, "0005"}, {12345, 2, "12345"},  // never cut
      {-5, 3, "-05"},    {-5, 1, "-5"},  {5, 0, "5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_zero_padded(c.value, c.width), c.expected) << c.value << " in " << c.width;
  }
}

TEST(Numbers, UnsignedReadOnlyFromDigitsAlone) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> expected;
  };
  // The value one above the maximum overflows and gives nullopt instead of wrapping. "12a"
  // converts as far as 12, but the unread "a" rejects it.
  const Case cases[] = {
      {"0", 0},
      {"007", 7},
      {"153", 153},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"12a", std::nullopt},
      {"0x10", std::nullopt},
      {"1.0", std::nullopt},
  };
  for (const Case& c : cases) {
    // Comparing optionals keeps a parsed 0 apart from a refusal.
    EXPECT_EQ(parse_unsigned(c.text), c.expected) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace common
