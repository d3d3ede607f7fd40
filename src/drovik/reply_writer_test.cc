// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of reply composition: whole messages byte for byte, the subject,
// greeting and fixed-body variants, the append files, the spool copy and
// the choice between the reply file and the hold file.

#include "drovik/reply_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "drovik/reply_split.h"
#include "drovik/spool_file.h"
#include "drovik/testing/reply_test.h"

namespace drovik {
namespace {

using testing::crlf_lines;
using testing::kHeader;
using testing::visible;

// Builds ReplyParts, runs write_reply() against files on disk and compares the resulting reply,
// hold, spool and trailer files byte for byte through visible(). The WriteReply fixture wraps the
// call so that a test passes just the parts, while the sender, the limits and the run state come
// from the base fixture. Replies are appended, so tests that loop over cases empty or remove the
// reply file before each one. Later groups cover append files that fail to read, the hand-over of
// the spool file, a full disk and the naming of the hold file.
constexpr const char* kTrailerFile = "BBS/DROVIK.TRL";

class WriteReply : public testing::ReplyTest {
 protected:
  // What the search passes.
  static ReplyParts search_parts() {
    // fixed_body stays off, so greeting_kind "1" gives the "Hello" line but not the "Here is the
    // information" text. body_text ends without CR LF because add_reply_line() supplies the last
    // one.
    ReplyParts parts;
    parts.reply_kind = ReplyKind::kAccepted;
    parts.greeting_kind = "1";
    parts.body_text = "2 entries found\r\nN0ONE  BOSTON";
    parts.append_files[0] = kTrailerFile;
    parts.options.rotate_trailer = true;
    return parts;
  }

  std::string reply() { return read("QUERYX.OUT"); }

  // This member hides the free function of the same name inside the fixture, hence the qualified
  // call in its body.
  void write_reply(const ReplyParts& parts) {
    drovik::write_reply(files_, state_, request_, parts);
  }

  // Parts with a subject line as given.
  static ReplyParts literal(std::string subject_line) {
    // greeting_kind stays empty, so no greeting appears although the request has a sender name,
    // and the given subject line overrides the prefix of the default reply kind.
    ReplyParts parts;
    parts.subject_line = std::move(subject_line);
    return parts;
  }
};

TEST_F(WriteReply, SearchReplyHasEveryPieceInOrder) {
  write("QUERYX.OUT", testing::kEarlierReply);
  write(kTrailerFile, "73 de the sysop\r\n");
  write("BBS/ROTATE.TRL", "2  \r\nTip one\r\nTip two\r\n");
  write_reply(search_parts());

  EXPECT_EQ(visible(testing::kEarlierReply + crlf_lines({
                                                 kHeader,
                                                 "Accepted > S MA",
                                                 "",
                                                 "Hello Mary",
                                                 "",
                                                 "2 entries found",
                                                 "N0ONE  BOSTON",
                                                 "73 de the sysop",
                                                 "Tip one",
                                                 "Drovik V2.13A",
                                                 "/EX",
                                             })),
            visible(reply()));
  EXPECT_EQ(" 3 \r\nTip one\r\nTip two\r\n", read("BBS/ROTATE.TRL"));
  // The rotated text must not leak into the next reply, so write_reply() puts the banner back once
  // the message is appended.
  EXPECT_EQ("Drovik V2.13A", state_.trailer_line);
}

struct OpeningCase {
  ReplyKind reply_kind;
  // An empty string still counts as a given subject and yields an empty line; without a value the
  // line is the kind's prefix plus the request's subject.
  std::optional<std::string> subject_line;
  std::string greeting_kind;
  std::string sender_name;
  bool fixed_body;
  std::string expected;  // the lines after the header, before the body
};

TEST_F(WriteReply, SubjectGreetingAndFixedBodyFollowKindAndOptions) {
  using enum ReplyKind;
  const std::nullopt_t kind = std::nullopt;
  // The greeting compares the text with "1" first and its numeric value second. "01" has the value
  // 1 and is not "1", so it greets nobody; "7 days" counts as 7, gives "Sorry" and is also printed
  // as free body text; "See you" is body text alone. An empty sender name suppresses the greeting
  // whatever the kind.
  const OpeningCase cases[] = {
      {kRejected, kind, "1", "Mary", false, crlf_lines({"Rejected > S MA", "", "Hello Mary", ""})},
      {kTruncated, kind, "1", "Mary", false,
       crlf_lines({"Truncated > S MA", "", "Hello Mary", ""})},
      {kNoneFound, kind, "1", "", false, crlf_lines({"None found > S MA", ""})},
      {kAccepted, "5", "1", "Mary", false, crlf_lines({"5", "", "Hello Mary", ""})},
      {kAccepted, "", "1", "Mary", false, crlf_lines({"", "", "Hello Mary", ""})},
      {kAccepted, "Literal subject", "2", "Mary", false,
       crlf_lines({"Literal subject", "", "Sorry Mary", ""})},
      {kAccepted, kind, "01", "Mary", false, crlf_lines({"Accepted > S MA", ""})},
      {kAccepted, kind, "1", "Mary", true,
       crlf_lines(
           {"Accepted > S MA", "", "Hello Mary", "", "Here is the information you requested", ""})},
      {kAccepted, kind, "2", "Mary", true,
       crlf_lines({"Accepted > S MA", "", "Sorry Mary", "",
                   "No information was found that matched your search criteria"})},
      {kAccepted, kind, "3", "", true,
       crlf_lines(
           {"Accepted > S MA", "", "The sysop has not provided the requested file at this time"})},
      {kAccepted, kind, "7 days", "Mary", true,
       crlf_lines({"Accepted > S MA", "", "Sorry Mary", "", "7 days"})},
      {kAccepted, kind, "See you", "Mary", true, crlf_lines({"Accepted > S MA", "", "See you"})},
      {kAccepted, kind, "", "Mary", true, crlf_lines({"Accepted > S MA", ""})},
  };
  for (const OpeningCase& c : cases) {
    write("QUERYX.OUT", "");
    request_.message.sender_name = c.sender_name;
    ReplyParts parts;
    parts.reply_kind = c.reply_kind;
    parts.subject_line = c.subject_line;
    parts.greeting_kind = c.greeting_kind;
    parts.body_text = "body";
    parts.options.fixed_body = c.fixed_body;
    write_reply(parts);
    EXPECT_EQ(visible(std::string(kHeader) + "\r\n" + c.expected +
                      crlf_lines({"body", "Drovik V2.13A", "/EX"})),
              visible(reply()))
        << visible(c.expected);
  }
}

TEST_F(WriteReply, CustomHeaderEmptyBodyExtraTextAndDashedLine) {
  write("BBS/ROTATE.TRL", "2  \r\nTip one\r\nTip two\r\n");
  // body_text is left empty and still takes a line, which explains the two empty lines after the
  // subject; an empty extra_text would add none.
  ReplyParts parts;
  parts.to_address = "N0SYS@N0BOARD";
  parts.from_call = "DROVIK";
  parts.reply_kind = ReplyKind::kNoneFound;
  parts.extra_text = "Send I for help";
  parts.options.rotate_trailer = true;
  parts.options.dashed_last_line = true;
  write_reply(parts);
  EXPECT_EQ(visible(crlf_lines({"SP N0SYS@N0BOARD < DROVIK", "None found > S MA", "", "",
                                "Send I for help", std::string(79, '-'), "/EX"})),
            visible(reply()));
  // The rotation runs before the closing lines are chosen, so the counter moves on even though
  // dashes replace the trailer.
  EXPECT_EQ(" 3 \r\nTip one\r\nTip two\r\n", read("BBS/ROTATE.TRL"));
}

TEST_F(WriteReply, AppendFileLinesReappearUnchanged) {
  const struct {
    std::string content;
    std::string added;
  } cases[] = {
      {"", ""},
      {"\r\n", ""},
      {"\r\n\r\n", "\r\n\r\n"},
      {"A\r\n\r\nB\r\n", "A\r\n\r\nB\r\n"},
      {"A\nB", "A\r\nB\r\n"},
      {"A\rB\r\n", "A\r\nB\r\n"},
  };
  for (const auto& c : cases) {
    write("QUERYX.OUT", "");
    write(kTrailerFile, c.content);
    ReplyParts parts = literal("X");
    parts.body_text = "body";
    parts.append_files[0] = kTrailerFile;
    write_reply(parts);
    EXPECT_EQ(visible(crlf_lines({kHeader, "X", "", "body"}) + c.added +
                      crlf_lines({"Drovik V2.13A", "/EX"})),
              visible(reply()))
        << visible(c.content);
  }
}

TEST_F(WriteReply, MissingAppendFileIsCreatedEmpty) {
  ReplyParts parts = literal("X");
  parts.append_files[0] = kTrailerFile;
  // Opening the missing file for append before reading creates it, so the reply goes out with
  // nothing added.
  write_reply(parts);
  EXPECT_EQ("", read(kTrailerFile));
  EXPECT_EQ(visible(crlf_lines({kHeader, "X", "", "", "Drovik V2.13A", "/EX"})), visible(reply()));
}

class WriteReplyWithTwoFiles : public WriteReply {
 protected:
  WriteReplyWithTwoFiles() {
    write(kTrailerFile, "A\r\nB\r\n");
    write("SECOND.TXT", "second\r\n");
  }

  // Returns what the append files contributed by cutting off the known opening and closing by
  // length. It suits one call per test, since a second reply would be appended and leave the first
  // inside the slice.
  std::string added_lines() {
    ReplyParts parts = literal("X");
    parts.append_files = {kTrailerFile, "SECOND.TXT"};
    write_reply(parts);
    const std::string reply_text = reply();
    const std::string before = crlf_lines({kHeader, "X", "", ""});
    const std::string after = crlf_lines({"Drovik V2.13A", "/EX"});
    return reply_text.substr(before.size(), reply_text.size() - before.size() - after.size());
  }
};

TEST_F(WriteReplyWithTwoFiles, RefusedFileGoesInByNameAndTheSecondIsNotRead) {
  // The texts start out as the file names and are cleared only after a successful open, so a
  // refused file leaves its name. The loop then stops, and the second name stays too.
  fake_.faults.refuse_read(kTrailerFile, common::kPermissionDenied);
  EXPECT_EQ(visible(crlf_lines({kTrailerFile, "SECOND.TXT"})), visible(added_lines()));
}

TEST_F(WriteReplyWithTwoFiles, BrokenReadKeepsTheLinesReadSoFar) {
  // "A" with its CR LF takes 3 bytes. No empty line may follow "A", so the failure has to surface
  // in the at_end() check, before the joining CR LF is added.
  fake_.faults.break_read(kTrailerFile, 3, common::kInternalError);
  EXPECT_EQ(visible(crlf_lines({"A", "SECOND.TXT"})), visible(added_lines()));
}

TEST_F(WriteReplyWithTwoFiles, BothFilesAreAdded) {
  EXPECT_EQ(visible(crlf_lines({"A", "B", "second"})), visible(added_lines()));
}

TEST_F(WriteReply, SpoolFileIsCopiedInBlocksWithoutItsFinalByteAndDeleted) {
  const struct {
    std::size_t length;
    std::size_t copied;
  } cases[] = {{25000, 24999}, {20000, 20000}, {2, 1}};
  for (const auto& c : cases) {
    write("QUERYX.OUT", "");
    std::string spooled;
    // Fills up to two bytes short of the length, and the CR LF completes it; for length 2 the loop
    // adds nothing. The cycling letters make a lost or swapped block visible.
    for (std::size_t i = 0; spooled.size() + 2 < c.length; ++i) {
      spooled += static_cast<char>('a' + i % 26);
    }
    spooled += "\r\n";
    write(kSpoolName, spooled);
    ReplyParts parts = literal("X");
    parts.body_text = "body";
    write_reply(parts);
    EXPECT_EQ(visible(crlf_lines({kHeader, "X", ""}) + spooled.substr(0, c.copied) +
                      crlf_lines({"body", "Drovik V2.13A", "/EX"})),
              visible(reply()))
        << c.length;
    EXPECT_FALSE(exists(kSpoolName)) << c.length;
  }
}

TEST_F(WriteReply, HeldSenderGetsTheHoldFile) {
  request_.limits.hold_reply = true;
  write_reply(literal("X"));
  // The destination is chosen once, so a held reply does not even create the ordinary reply file.
  EXPECT_FALSE(exists("QUERYX.OUT"));
  EXPECT_EQ(visible(crlf_lines({kHeader, "X", "", "", "Drovik V2.13A", "/EX"})),
            visible(read("900.OUT")));
  EXPECT_EQ("900.OUT", files_.name());
}

TEST_F(WriteReply, FullDiskLeavesTheReplyFileAsItWasAndTheSpoolFile) {
  const std::string spooled = "N0TWO  SALEM\r\n";
  for (const bool spool : {false, true}) {
    std::filesystem::remove("QUERYX.OUT");
    if (spool) write(kSpoolName, spooled);
    write_reply(search_parts());
    // Measures one complete reply, which is why the old file is removed first. This run consumes
    // the spool file, so it is written again before the disk fills up.
    const std::size_t length = reply().size();
    if (spool) write(kSpoolName, spooled);
    expect_full_disk_leaves_reply_file(length, [&] {
      // The check comes before the write, so on a repeated call it shows that the failed attempt
      // kept the spool file, which is deleted only after the append succeeds.
      if (spool) {
        EXPECT_EQ(spooled, read(kSpoolName)) << "the spool file waits for the next reply";
      }
      write_reply(search_parts());
    });
    EXPECT_FALSE(exists(kSpoolName));
  }
}

TEST(ReplyDestination, HoldFileIsNamedAfterTheSplitSize) {
  // The split size matters only for a held sender. It is a real number, so 2.5 keeps its fraction,
  // and zero and negative sizes get no special treatment. The name carries no sign blank, unlike
  // the part numbers in a split reply.
  const struct {
    bool hold;
    double split_size;
    const char* expected;
  } cases[] = {
      {false, 900, "QUERYX.OUT"}, {true, 900, "900.OUT"}, {true, 2.5, "2.5.OUT"},
      {true, 0, "0.OUT"},         {true, -3, "-3.OUT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, reply_destination("QUERYX.OUT", {1500, c.split_size, c.hold}))
        << c.split_size;
  }
}

}  // namespace
}  // namespace drovik
