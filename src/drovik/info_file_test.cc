// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the information file service: the whole reply, its subject by
// status, the "Split #" parts, and the apology when the sysop has not
// provided the file.

#include "drovik/info_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/numbers.h"
#include "drovik/testing/reply_test.h"

namespace drovik {
namespace {

using testing::crlf_lines;
using testing::kHeader;
using testing::visible;

// Runs send_information_file against files in a BBS data directory and compares the reply file
// with text put together from crlf_lines, part_break and closing. The fixture sets up the trailer
// rotation, and a test adds the information and trailer files it needs. Both the reply file and
// the rotation carry over from one send to the next, so a test that sends more than once has to
// reset what it compares.
constexpr const char* kInformation = "BBS/DROVIK.REP";
constexpr const char* kTrailerFile = "BBS/DROVIK.TRL";
constexpr const char* kGreeting = "Hello, Mary here is the information you requested";

class InformationFile : public testing::ReplyTest {
 protected:
  // With the count at 2 the next send closes with "Tip one", the tip closing() expects, and leaves
  // the count at 3.
  InformationFile() { write("BBS/ROTATE.TRL", "2  \r\nTip one\r\nTip two\r\n"); }

  std::string send(std::string_view status = "OK") {
    return send_information_file(fake_.platform.files, state_, request_, status);
  }

  std::string reply() { return read("QUERYX.OUT"); }

  // A break ends one message and begins another, so it holds both an "/EX" and a second header.
  // part_break(2) closes part 1, opens part 2 and names part 1 as the one continued.
  static std::string part_break(int part) {
    // The labels have a blank between "#" and the number, added here by hand.
    const std::string n = " " + common::format_integer(part);
    const std::string previous = " " + common::format_integer(part - 1);
    return crlf_lines({"", "Continued in Split #" + n, "/EX", kHeader,
                       "Split #" + n + " > Information", "Continued from Split #" + previous, ""});
  }

  // The end of every reply of the service.
  static std::string closing() { return crlf_lines({"", "Tip one", "Drovik V2.13A", "", "/EX"}); }
};

TEST_F(InformationFile, SendsTheFileWithGreetingTrailerFileAndRotatedTrailer) {
  write("QUERYX.OUT", testing::kEarlierReply);
  // The last line ends in a lone LF but is expected with CR LF: the service reads lines and writes
  // them anew instead of copying bytes.
  write(kInformation, "How to ask:\r\n\r\n  H NY\n");
  write(kTrailerFile, "73 de the sysop\r\n");
  EXPECT_EQ("OK", send());
  EXPECT_EQ(visible(testing::kEarlierReply +
                    crlf_lines({kHeader, "Accepted > Information", kGreeting, "", "How to ask:", "",
                                "  H NY", "73 de the sysop"}) +
                    closing()),
            visible(reply()));
  EXPECT_EQ(" 3 \r\nTip one\r\nTip two\r\n", read("BBS/ROTATE.TRL"));
}

// Only a blank subject with the file present changes the status; in the last row "NS" comes back
// as it was given.
TEST_F(InformationFile, SubjectAndStatusFollowTheRequestAndTheFile) {
  const struct {
    bool file_present;
    std::string status;
    std::string subject_line;
    std::string status_after;
  } cases[] = {
      {true, "OK", "Accepted > Information", "OK"},
      {true, "NS", "No request > Sent Information", "Blank Subject"},
      {false, "OK", "File not found > Information", "OK"},
      {false, "NS", "File not found > Information", "NS"},
  };
  for (const auto& c : cases) {
    write("QUERYX.OUT", "");
    if (c.file_present) write(kInformation, "");
    // The first two rows leave the information file behind, so the third must remove it; by the
    // fourth it is gone.
    if (!c.file_present && exists(kInformation)) fake_.platform.files.remove(kInformation);
    EXPECT_EQ(c.status_after, send(c.status)) << c.status << " " << c.file_present;
    // The subject line begins after the header and its CR LF, hence the 2 added to the start, and
    // the 2 added to the length takes in its own CR LF.
    EXPECT_EQ(c.subject_line + "\r\n",
              reply().substr(std::string(kHeader).size() + 2, c.subject_line.size() + 2))
        << c.status << " " << c.file_present;
  }
}

// The trailer file is there to show that its line stays out: only the branch that sends the
// information file copies it. The tip still appears, since the rotation runs before that choice.
TEST_F(InformationFile, MissingFileGetsTheApologyWithoutTheTrailerFile) {
  write(kTrailerFile, "73 de the sysop\r\n");
  send();
  EXPECT_EQ(visible(crlf_lines({kHeader, "File not found > Information", "Sorry, Mary", "",
                                "The information file has not been provided by the sysop at "
                                "this time"}) +
                    closing()),
            visible(reply()));
}

TEST_F(InformationFile, MissingTrailerFileIsCreatedEmpty) {
  // A name of blanks drops the greeting, and both files are empty, so the closing follows the
  // subject line directly.
  request_.message.sender_name = "  ";
  write(kInformation, "");
  send();
  EXPECT_EQ("", read(kTrailerFile));
  EXPECT_EQ(visible(crlf_lines({kHeader, "Accepted > Information"}) + closing()), visible(reply()));
}

// The line that overflows sets the count back to 0 and is not counted itself. The 15 bytes of b
// are therefore free in part 2, where c brings the count to exactly 100 and d would make it 101.
TEST_F(InformationFile, GreetingCountsTowardsTheFirstPart) {
  request_.limits.split_size = 100;
  const std::string a(30, 'a'), b(15, 'b'), c(100, 'c'), d(1, 'd');
  write(kInformation, crlf_lines({a, b, c, d}));
  send();
  // 60 + 30 fits, 15 more does not; 100 fits a part, 1 more does not.
  EXPECT_EQ(
      visible(crlf_lines({kHeader, "Accepted > Information", kGreeting, "", a}) + part_break(2) +
              crlf_lines({b, c}) + part_break(3) + crlf_lines({d}) + closing()),
      visible(reply()));
}

// The limit must be exceeded, not just reached, so an empty line on a count of 0 stays in its
// part. Without a name the first "" stands in part 1, A and the second "" share part 2, and B
// opens part 3.
TEST_F(InformationFile, SplitSizeZeroGivesEveryNonEmptyLineItsOwnPart) {
  request_.limits.split_size = 0;
  write(kInformation, crlf_lines({"", "A", "", "B"}));
  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      // The greeting's 60 makes even an empty first line overflow.
      {"Mary", crlf_lines({kHeader, "Accepted > Information", kGreeting, ""}) + part_break(2) +
                   crlf_lines({""}) + part_break(3) + crlf_lines({"A", ""}) + part_break(4) +
                   crlf_lines({"B"}) + closing()},
      {"", crlf_lines({kHeader, "Accepted > Information", ""}) + part_break(2) +
               crlf_lines({"A", ""}) + part_break(3) + crlf_lines({"B"}) + closing()},
  };
  for (const auto& c : cases) {
    write("QUERYX.OUT", "");
    // The send of the round before moved the rotation on, while closing() expects "Tip one" again.
    write("BBS/ROTATE.TRL", "2  \r\nTip one\r\nTip two\r\n");
    request_.message.sender_name = c.name;
    send();
    EXPECT_EQ(visible(c.expected), visible(reply())) << "[" << c.name << "]";
  }
}

// No information file is written, so it is the apology that gets held: the destination is chosen
// before the service looks for the file. The split size of 2.5 names it 2.5.OUT.
TEST_F(InformationFile, HeldSenderGetsTheHoldFile) {
  request_.limits.hold_reply = true;
  request_.limits.split_size = 2.5;
  send();
  EXPECT_FALSE(exists("QUERYX.OUT"));
  EXPECT_TRUE(exists("2.5.OUT"));
}

TEST_F(InformationFile, FullDiskLeavesTheReplyFileAsItWas) {
  // No rotation, so that the reply is the only thing written.
  std::filesystem::remove("BBS/ROTATE.TRL");
  // The first round covers the apology, the second the reply with the file.
  for (const bool file_present : {false, true}) {
    if (file_present) write(kInformation, "How to ask:\r\n  H NY\r\n");
    // A reply left from the round before would be counted in the size measured below.
    std::filesystem::remove("QUERYX.OUT");
    // This send only gives the reply's size; the check then receives that size and a send to
    // repeat.
    send("NS");
    expect_full_disk_leaves_reply_file(reply().size(), [&] { send("NS"); });
  }
}

}  // namespace
}  // namespace drovik
