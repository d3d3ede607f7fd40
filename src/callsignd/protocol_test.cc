// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the frame answers and reply layouts: every window of the
// call-sign reply as the clients read it, the V rule, the 00h terminators
// and cut fields, the postal-code reply, and malformed frames.

#include "callsignd/protocol.h"

#include <gtest/gtest.h>

#include "callsignd/testing/fake_directory.h"
#include "common/byte_text.h"
#include "common/callsign_client.h"
#include "common/service_reply.h"
#include "common/service_request.h"

namespace callsignd {
namespace {

using testing::FakeDirectory;

// The station most tests start from. Each value fits its window whole, so a test can overwrite one
// field and know that any cut it sees comes from that field. The names are in mixed case, so
// expected values in capitals also show that the client's upper-casing took place.
Station springfield() {
  Station s;
  s.call_sign = "K9AAA";
  s.country = "US";
  s.licence_class = "E";
  s.full_name = "Jane A Doe";
  s.first_name = "Jane";
  s.surname = "Doe";
  s.street = "123 Main St";
  s.city = "Springfield";
  s.state = "MA";
  s.postal_code = "01101";
  s.expires = "2030-01-15";
  s.previous_call_sign = "KC9OLD";
  return s;
}

// The reply as a client reads it: upper-cased, then a window.
std::string client_field(const std::string& reply, common::ReplyWindow window) {
  return common::reply_field(common::to_upper_ascii(reply), window);
}

// Builds the eight header bytes by shifting, lowest byte first, so the result doesn't depend on
// the byte order of the machine running the test. A reply size of 600 (0x0258) becomes 58 02.
std::string frame_header(std::uint16_t ax, std::uint16_t reply_size, std::uint32_t length) {
  std::string h;
  for (int i = 0; i < 2; ++i) h.push_back(static_cast<char>((ax >> (8 * i)) & 0xFF));
  for (int i = 0; i < 2; ++i) h.push_back(static_cast<char>((reply_size >> (8 * i)) & 0xFF));
  for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return h;
}

TEST(FrameHeader, ReadsLittleEndianFields) {
  const FrameHeader h = common::read_frame_header(frame_header(0x9901, 600, 0x01020304));
  EXPECT_EQ(0x9901, h.ax);
  EXPECT_EQ(600, h.reply_size);
  // The four bytes differ, so reading them in any other order gives another number: they arrive as
  // 04 03 02 01.
  EXPECT_EQ(0x01020304u, h.request_length);
  const FrameHeader high =
      common::read_frame_header(std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
  // All bits set checks the top of the unsigned range: the length must come out as 4294967295, not
  // as a negative or narrowed value.
  EXPECT_EQ(0xFFFF, high.ax);
  EXPECT_EQ(0xFFFFFFFFu, high.request_length);
}

TEST(CallSignReply, EveryWindowAsTheClientsReadIt) {
  const std::string reply = call_sign_reply(springfield(), 600);
  ASSERT_EQ(600u, reply.size());
  // Checked on the raw reply, before any upper-casing: the call sign starts at the very first
  // byte.
  EXPECT_EQ(0u, reply.find("K9AAA"));
  struct Case {
    common::ReplyWindow window;
    std::string expected;
  } const cases[] = {
      {common::kCallSignWindow, "K9AAA"},     {common::kCountryWindow, "US"},
      {common::kLicenceClassWindow, "E"},     {common::kFullNameWindow, "JANE A DOE"},
      {common::kFirstNameWindow, "JANE"},     {common::kSurnameWindow, "DOE"},
      {common::kCityWindow, "SPRINGFIELD"},   {common::kStateWindow, "MA"},
      {common::kPostalCodeWindow, "01101"},   {common::kStreetWindow, "123 MAIN ST"},
      {common::kExpiresWindow, "2030-01-15"}, {common::kPreviousCallSignWindow, "KC9OLD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, client_field(reply, c.window)) << c.window.first_position;
  }
  // Offset 233 is position 234 counted from 1, so the remaining 367 bytes lie past every window
  // and must be padding, not terminators.
  EXPECT_EQ(std::string(600 - 233, ' '), reply.substr(233)) << "blanks after the last window";
}

// The last byte of a window is kept for the 00h, so a value as long as its window already loses a
// character: "MAS" in the three-byte state window is read as "MA".
TEST(CallSignReply, FieldsAreCutToOneByteLessThanTheirWindow) {
  Station s = springfield();
  s.first_name = "Bartholomewson";  // 14 letters
  s.city = "Kleinfeltersvilleborough";
  s.state = "MAS";
  s.postal_code = "011011234";
  const std::string reply = call_sign_reply(s, 600);
  EXPECT_EQ("BARTHOLOMEW", client_field(reply, common::kFirstNameWindow));
  EXPECT_EQ("KLEINFELTERSVILLEBOR", client_field(reply, common::kCityWindow));
  EXPECT_EQ("MA", client_field(reply, common::kStateWindow));
  EXPECT_EQ("01101", client_field(reply, common::kPostalCodeWindow));
  // Looks at the raw bytes, because a field read through its window no longer shows the
  // terminator. Positions count from 1 and offsets from 0. Eleven letters from position 71 end at
  // 81, which leaves position 82, offset 81, for the 00h.
  EXPECT_EQ('\0', reply[81]) << "position 82 ends the first name";
  EXPECT_EQ('\0', reply[140]) << "position 141 ends the city";
}

// The boundary of the twelve-byte window: twelve letters would leave no room for the 00h, so the
// last is dropped, while eleven letters and the terminator fill it exactly.
TEST(CallSignReply, TwelveLetterFirstNameServedAsEleven) {
  Station s = springfield();
  s.first_name = "Christabella";
  const std::string reply = call_sign_reply(s, 600);
  EXPECT_EQ("CHRISTABELL", client_field(reply, common::kFirstNameWindow));
  s.first_name = "Christabell";  // eleven fit whole
  EXPECT_EQ("CHRISTABELL", client_field(call_sign_reply(s, 600), common::kFirstNameWindow));
}

// A known station with a missing value gets 00h at the start of that window, so the client reads
// an empty string instead of a run of blanks. Fields after an empty one keep their fixed
// positions, as the state shows.
TEST(CallSignReply, EmptyFieldsStartWithTheirTerminator) {
  Station s;
  s.call_sign = "W9EEE";
  s.state = "MA";
  s.postal_code = "01103";
  const std::string reply = call_sign_reply(s, 600);
  for (const common::ReplyWindow w :
       {common::kFirstNameWindow, common::kCityWindow, common::kFullNameWindow}) {
    EXPECT_EQ('\0', reply[w.first_position - 1]) << w.first_position;
    EXPECT_EQ("", client_field(reply, w));
  }
  EXPECT_EQ("MA", client_field(reply, common::kStateWindow));
}

// The first letter of the call sign, not the country or the form of the code, selects the width:
// the country stays "US" throughout. "G1A1A1" with its 00h needs seven bytes, and read through the
// six-byte window it gives nothing, so reader and writer must apply the same rule.
TEST(CallSignReply, PostalWindowOfSevenForCallSignsBeginningWithV) {
  Station s = springfield();
  s.call_sign = "VE9AAA";
  s.postal_code = "G1A1A1";
  const std::string canadian = call_sign_reply(s, 600);
  EXPECT_EQ("G1A1A1", common::reply_field(canadian, common::kCanadianPostalCodeWindow));
  EXPECT_EQ("", common::reply_field(canadian, common::kPostalCodeWindow))
      << "six bytes hold no terminator";
  s.call_sign = "K9AAA";
  const std::string us = call_sign_reply(s, 600);
  EXPECT_EQ("G1A1A", common::reply_field(us, common::kPostalCodeWindow))
      << "cut to the six-byte window";
  EXPECT_EQ(' ', us[150]) << "position 151 stays blank for other call signs";
}

// Blanks without any 00h set an unknown call sign apart from a known station whose fields are
// empty.
TEST(CallSignReply, UnknownCallSignIsAllBlanks) {
  EXPECT_EQ(std::string(600, ' '), call_sign_reply(std::nullopt, 600));
}

// The layout doesn't adapt to the buffer: a shorter one receives the leading bytes of the same
// reply, a longer one the same reply with more blanks behind it.
TEST(CallSignReply, SizedToTheReplyBuffer) {
  EXPECT_EQ(call_sign_reply(springfield(), 600).substr(0, 100),
            call_sign_reply(springfield(), 100));
  const std::string big = call_sign_reply(springfield(), 700);
  EXPECT_EQ(std::string(100, ' '), big.substr(600));
}

TEST(PostalCodeReply, KnownNameAfterFourStatusBytes) {
  const std::string reply = postal_code_reply("Hampden", 100);
  ASSERT_EQ(100u, reply.size());
  // The length is given explicitly because the literal begins with 00h and would otherwise make an
  // empty string. Four status bytes, seven letters and the terminator make 12.
  EXPECT_EQ(std::string("\0\0\0\0Hampden\0", 12), reply.substr(0, 12));
  EXPECT_EQ(std::string(100 - 12, ' '), reply.substr(12));
}

// An empty name counts as no name. Only the first status byte is set; the other three are blanks
// here, not zeros as in a successful reply.
TEST(PostalCodeReply, UnknownIsStatusOneAndBlanks) {
  for (const std::optional<std::string>& none :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    const std::string reply = postal_code_reply(none, 100);
    EXPECT_EQ('\x01', reply[0]);
    EXPECT_EQ(std::string(99, ' '), reply.substr(1));
  }
}

// Of 100 bytes, four go to the status and one to the terminator, so 95 letters of the name remain
// and the 00h takes the last byte.
TEST(PostalCodeReply, LongNameKeepsItsTerminatorInTheBuffer) {
  const std::string reply = postal_code_reply(std::string(200, 'x'), 100);
  EXPECT_EQ(std::string(95, 'x'), reply.substr(4, 95));
  EXPECT_EQ('\0', reply[99]);
}

TEST(Requests, CallSignAndPostalCodeAsTheClientsSendThem) {
  EXPECT_EQ("K9AAA", requested_call_sign(common::call_sign_request("K9AAA")));
  EXPECT_EQ("K9AAA", requested_call_sign(common::call_sign_request("k9aaa")));
  EXPECT_EQ("K9AAA", requested_call_sign(common::call_sign_request("K9AAA       ")));
  EXPECT_EQ("", requested_call_sign(common::call_sign_request("")));
  // An overlong call sign yields an empty one, not a shortened one that might match a different
  // station.
  EXPECT_EQ("", requested_call_sign(common::call_sign_request("K9AAAAAAAAAAAAAAA")));
  EXPECT_EQ("01101", requested_postal_code(common::postal_code_request("01101")));
  EXPECT_EQ("T0A", requested_postal_code(common::postal_code_request("t0a")));
}

class AnswerFrameTest : public ::testing::Test {
 protected:
  AnswerFrameTest() {
    dir_.stations["K9AAA"] = springfield();
    dir_.places["01101"] = "Hampden";
  }
  // Sets the header's length from the request itself, so the two agree in every test and a cut
  // request is judged by its content, not by a mismatch with the header. The service identifier is
  // fixed at 0x99.
  std::string answer(std::uint16_t ax, std::uint16_t reply_size, const std::string& request) {
    return answer_frame({ax, reply_size, static_cast<std::uint32_t>(request.size())}, request, 0x99,
                        dir_);
  }
  FakeDirectory dir_;
};

// With 00h in the low byte of AX the frame is a check: 0x99 * 256 + 1 is 0x9901, sent low byte
// first as 01 99. A reply buffer, if asked for, follows as blanks.
TEST_F(AnswerFrameTest, InstallationCheckAnswersIdentifierTimes256Plus1) {
  EXPECT_EQ(std::string("\x01\x99", 2), answer(0x9900, 0, ""));
  // Whatever AH the check carries, the service answers with its own.
  EXPECT_EQ(std::string("\x01\x99", 2), answer(0x6000, 0, ""));
  EXPECT_EQ(std::string("\x01\x99   ", 5), answer(0x9900, 3, ""));
}

TEST_F(AnswerFrameTest, RequestsAnswerTheirAxAndReply) {
  const std::string call = answer(0x9901, 600, common::call_sign_request("k9aaa"));
  // Two bytes of AX come before the 600 of the reply, which is why the comparisons below skip two
  // bytes.
  ASSERT_EQ(602u, call.size());
  EXPECT_EQ(std::string("\x01\x99", 2), call.substr(0, 2));
  EXPECT_EQ(call_sign_reply(springfield(), 600), call.substr(2));
  // Must run before another look-up, since it reads the latest call sign the fake directory
  // recorded.
  EXPECT_EQ("K9AAA", dir_.asked.back()) << "looked up in upper case";

  const std::string postal = answer(0x9901, 100, common::postal_code_request("01101"));
  EXPECT_EQ(postal_code_reply("Hampden", 100), postal.substr(2));
  const std::string opening = answer(0x9901, 100, common::opening_request());
  EXPECT_EQ(opening_reply(100), opening.substr(2));
  // Tells a real opening answer from the blanks that a malformed frame gets.
  EXPECT_NE(std::string(100, ' '), opening.substr(2));
}

TEST_F(AnswerFrameTest, UnknownCallSignAndPostalCode) {
  EXPECT_EQ(std::string(600, ' '),
            answer(0x9901, 600, common::call_sign_request("N0NE")).substr(2));
  const std::string postal = answer(0x9901, 100, common::postal_code_request("99999")).substr(2);
  EXPECT_EQ('\x01', postal[0]);
}

// A refused frame still gets an answer of full length, 602 bytes here. Its AX is the one sent, so
// with 0x9901 it equals that of a good answer and only the blanks show the refusal.
TEST_F(AnswerFrameTest, MalformedFramesGetTheirAxAndBlanks) {
  const std::string call = common::call_sign_request("K9AAA");
  struct Case {
    std::string name;
    std::uint16_t ax;
    std::string request;
  } const cases[] = {
      {"AL 2", 0x9902, call},
      {"AL FF", 0x99FF, call},
      {"empty request", 0x9901, ""},
      {"unknown code", 0x9901, "\x05" + call.substr(1)},
      {"code 4 cut short", 0x9901, call.substr(0, call.size() - 1)},
      {"code 4 header only", 0x9901, call.substr(0, 6)},
      {"code 21 cut short", 0x9901, common::postal_code_request("01101").substr(0, 63)},
  };
  for (const Case& c : cases) {
    const std::string reply = answer(c.ax, 600, c.request);
    // AX is echoed low byte first: 0x9902 comes back as 02 99.
    EXPECT_EQ(std::string({static_cast<char>(c.ax & 0xFF), static_cast<char>(c.ax >> 8)}) +
                  std::string(600, ' '),
              reply)
        << c.name;
  }
}

}  // namespace
}  // namespace callsignd
