// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Text as 8-bit bytes: casing of a to z only, trimming of blanks only,
// unsigned order, and the line that ends a BBS message.

#include "common/byte_text.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

TEST(ByteText, CasingChangesAsciiLettersOnly) {
  const std::string all = "az AZ @[`{ 09 \xe9\xc9\xff\x80";
  EXPECT_EQ(to_upper_ascii(all), "AZ AZ @[`{ 09 \xe9\xc9\xff\x80");
  EXPECT_EQ(to_lower_ascii(all), "az az @[`{ 09 \xe9\xc9\xff\x80");
}

TEST(ByteText, TrimmingRemovesBlanksOnly) {
  struct Case {
    const char* text;
    const char* both;
    const char* leading;
    const char* trailing;
  };
  const Case cases[] = {
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\ta\t", "\ta\t", "\ta\t", "\ta\t"},
      {"   ", "", "", ""},
      {"", "", "", ""},
      {" \r\n ", "\r\n", "\r\n ", " \r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_blanks(c.text), c.both) << '"' << c.text << '"';
    EXPECT_EQ(trim_leading_blanks(c.text), c.leading) << '"' << c.text << '"';
    EXPECT_EQ(trim_trailing_blanks(c.text), c.trailing) << '"' << c.text << '"';
  }
}

TEST(ByteText, HighBytesSortAboveAscii) {
  EXPECT_GT(byte_value('\xe9'), byte_value('z'));
  EXPECT_TRUE(compares_greater("\x80", "z"));
  EXPECT_TRUE(compares_greater("abc", "ab"));
  EXPECT_FALSE(compares_greater("ab", "abc"));
  EXPECT_FALSE(compares_greater("ab", "ab"));
  EXPECT_TRUE(compares_greater("b", "abc"));
}

TEST(ByteText, EndOfMessageLine) {
  struct Case {
    const char* line;
    bool expected;
  };
  const Case cases[] = {
      {"/EX", true},    {"/ex", true}, {"   /Ex", true}, {"/EX and more", true}, {"/EXIT", true},
      {"\t/EX", false}, {"/E", false}, {"EX", false},    {" / EX", false},       {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_end_of_message(c.line), c.expected) << '"' << c.line << '"';
  }
}

}  // namespace
}  // namespace common
