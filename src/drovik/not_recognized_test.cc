// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the reply to a request of unknown type: the whole message, the
// "Sorry, " line by name, and the reply file even for a held sender.

#include "drovik/not_recognized.h"

#include <gtest/gtest.h>

#include <string>

#include "drovik/dispatch.h"
#include "drovik/testing/reply_test.h"

namespace drovik {
namespace {

using testing::crlf_lines;
using testing::visible;

// Sends a request of the unknown type X through dispatch_request and compares the reply file with
// the full expected text.
class NotRecognized : public testing::ReplyTest {
 protected:
  // The words are filled in by hand to agree with the subject.
  NotRecognized() {
    request_.message.subject = "X 123";
    request_.words[0] = "X";
    request_.words[1] = "123";
  }

  // Builds the whole expected reply. `greeting` is either empty or the one "Sorry, " line, which
  // belongs between the quoted subject and the explanation.
  std::string message(std::initializer_list<std::string_view> greeting) {
    std::string text =
        crlf_lines({"SP N0CALL@N0BOARD.#NE.MA.USA.NOAM < QUERYX", "Not recognized > X 123"});
    text += crlf_lines(greeting);
    return text + crlf_lines({
                      "QUERYX@N0BOARD has found a message from you we cannot process ",
                      "",
                      "  Possibly your request is not formatted properly, please try again",
                      "  or Send Subject W for files available or I for help ",
                      "",
                      "Drovik V2.13A",
                      "",
                      "/EX",
                  });
  }

  // Answered as the run answers it.
  std::string send() { return dispatch_request(files_, state_, request_); }
};

TEST_F(NotRecognized, ExplainsAndSetsTheStatus) {
  // An earlier reply is already in the file, so the test also shows that the new one is added
  // after it.
  write("QUERYX.OUT", testing::kEarlierReply);
  EXPECT_EQ("Not recognized ", send());
  EXPECT_EQ(visible(testing::kEarlierReply + message({"Sorry, Mary"})),
            visible(read("QUERYX.OUT")));
  EXPECT_EQ("QUERYX.OUT", files_.name());
}

TEST_F(NotRecognized, OnlyANameAboveTwoBlanksGetsTheSorryLine) {
  // Names are compared with two blanks byte by byte. "A" is above them at its first byte and "  A"
  // by its length; "" and " " are shorter, and the tab (9) in the last case sorts below a blank
  // (32). The \x80 case shows that high bytes count as large, not negative.
  const struct {
    std::string name;
    bool greeted;
  } cases[] = {
      {"", false}, {" ", false},   {"  ", false},  {"  A", true},
      {"A", true}, {"\x80", true}, {" \t", false},
  };
  for (const auto& c : cases) {
    // Empties the file, or the replies of the earlier cases would pile up in it.
    write("QUERYX.OUT", "");
    request_.message.sender_name = c.name;
    send();
    // The name is not trimmed, so "  A" gives three blanks after the comma.
    const std::string greeting = "Sorry, " + c.name;
    EXPECT_EQ(visible(c.greeted ? message({greeting}) : message({})), visible(read("QUERYX.OUT")))
        << "[" << c.name << "]";
  }
}

TEST_F(NotRecognized, HeldSenderIsAnsweredInTheReplyFile) {
  // With this limit set, the reply must still not go to the hold file 900.OUT.
  request_.limits.hold_reply = true;
  send();
  EXPECT_TRUE(exists("QUERYX.OUT"));
  EXPECT_FALSE(exists("900.OUT"));
}

TEST_F(NotRecognized, FullDiskLeavesTheReplyFileAsItWas) {
  // The size is that of the exact reply send() would add, with the fixture's default name Mary.
  expect_full_disk_leaves_reply_file(message({"Sorry, Mary"}).size(), [&] { send(); });
}

}  // namespace
}  // namespace drovik
