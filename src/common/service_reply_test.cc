// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the reply layouts: a field read from its window, a field written
// into it and read back, the V rule of the postal-code window, and windows
// that lie inside their reply without overlapping.

#include "common/service_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

// A call-sign reply whose window at position 71 starts with `window`.
std::string reply_with_first_name(std::string_view window) {
  std::string reply(kCallSignReplySize, ' ');
  reply.replace(70, window.size(), window);
  return reply;
}

TEST(CallsignReplyField, TakesTextBeforeZeroByteInWindow) {
  using namespace std::string_literals;
  struct Case {
    std::string window;
    std::string expected;
  } const cases[] = {
      {"MARY ANN\0"s, "MARY ANN"},
      {"\0MARY ANN"s, ""},
      {"ABCDEFGHIJKL", ""},                 // no 00h in the twelve bytes
      {"ABCDEFGHIJKL\0"s, ""},              // the 00h lies past the window
      {"ABCDEFGHIJK\0"s, "ABCDEFGHIJK"},    // 00h as the window's last byte
      {"JO\r\nE\tX\x1F\0"s, "JO  E X "},    // control bytes become blanks
      {"\xC9LISE\x7F\0"s, "\xC9LISE\x7F"},  // bytes from 7Fh up stay as they are
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, reply_field(reply_with_first_name(c.window), {71, 12})) << c.window;
    EXPECT_EQ(c.expected, reply_field(reply_with_first_name(c.window), kFirstNameWindow))
        << c.window;
  }
}

TEST(CallsignReplyField, WindowPastReplyEndIsEmpty) {
  EXPECT_EQ("", reply_field(std::string("AB\0", 3), {5, 3}));
  EXPECT_EQ("", reply_field(std::string("AB\0", 3), {0, 3})) << "positions count from 1";
}

TEST(CallsignReplyField, WrittenFieldReadsBackCutToWidthLessOne) {
  struct Case {
    std::string text;
    std::string expected;
  } const cases[] = {
      {"", ""},
      {"JANE", "JANE"},
      {"CHRISTABELL", "CHRISTABELL"},     // eleven letters fill the window whole
      {"BARTHOLOMEWS", "BARTHOLOMEW"},    // twelve are cut to eleven
      {"BARTHOLOMEWSON", "BARTHOLOMEW"},  // and so is anything longer
  };
  for (const Case& c : cases) {
    std::string reply(kCallSignReplySize, ' ');
    put_reply_field(reply, kFirstNameWindow, c.text);
    EXPECT_EQ(c.expected, reply_field(reply, kFirstNameWindow)) << c.text;
    EXPECT_EQ('\0', reply[kFirstNameWindow.first_position - 1 + c.expected.size()]) << c.text;
    EXPECT_EQ(' ', reply[69]) << "the byte before the window stays blank";
    EXPECT_EQ(' ', reply[82]) << "the byte after the window stays blank";
    EXPECT_EQ(kCallSignReplySize, reply.size());
  }
}

TEST(CallsignReplyWindows, PostalWindowOfSevenOnlyForCallSignsBeginningWithV) {
  EXPECT_EQ(7u, postal_code_window("VE9AAA").width);
  EXPECT_EQ(7u, postal_code_window("VA2XYZ").width);
  EXPECT_EQ(6u, postal_code_window("K9AAA").width);
  EXPECT_EQ(6u, postal_code_window("ve9aaa").width) << "the clients upper-case the call sign";
  EXPECT_EQ(6u, postal_code_window("").width);
}

// An edit that shifts one window onto its neighbour would make the service
// overwrite one field's terminator with the next field.
TEST(CallsignReplyWindows, LieInsideTheReplyInOrderWithoutOverlap) {
  const ReplyWindow in_order[] = {
      kCallSignWindow,   kCountryWindow, kLicenceClassWindow, kFullNameWindow,
      kFirstNameWindow,  kSurnameWindow, kCityWindow,         kStateWindow,
      kPostalCodeWindow, kStreetWindow,  kExpiresWindow,      kPreviousCallSignWindow,
  };
  std::size_t next = 1;  // the first position no window has taken yet
  for (const ReplyWindow w : in_order) {
    EXPECT_GE(w.first_position, next) << w.first_position;
    EXPECT_GE(w.width, 2u) << w.first_position;
    next = w.first_position + w.width;
  }
  EXPECT_LE(next - 1, kCallSignReplySize);
  // The Canadian postal code takes the ZIP's place and one byte more.
  EXPECT_EQ(kPostalCodeWindow.first_position, kCanadianPostalCodeWindow.first_position);
  EXPECT_LE(kCanadianPostalCodeWindow.first_position + kCanadianPostalCodeWindow.width,
            kStreetWindow.first_position);
  EXPECT_EQ(kPostalCodeReplySize + 1, kPlaceNameWindow.first_position + kPlaceNameWindow.width);
}

}  // namespace
}  // namespace common
