// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of reply splitting: the part-break block and where it goes in, the
// size-limit notice, and the spool file, whose bytes count towards the limit.

#include "drovik/reply_split.h"

#include <gtest/gtest.h>

#include <string>

#include "drovik/dispatch.h"
#include "drovik/spool_file.h"
#include "drovik/testing/reply_test.h"

namespace drovik {
namespace {

using testing::crlf_lines;
using testing::visible;

// One lookup entry of `n` bytes with its CR LF.
std::string entry(std::size_t n, char fill = 'e') { return std::string(n - 2, fill) + "\r\n"; }

class ReplySplit : public testing::ReplyTest {
 protected:
  ReplySplit() {
    request_.message.reply_header = "SP N0CALL < QUERYX";
    request_.message.subject = "H NY";
    request_.limits.reply_size_limit = 1500;
    request_.limits.split_size = 600;
    split_.next_split_at = 600;
  }

  void split(std::string& text, bool add_blank = true) {
    split_ = split_reply_text(state_.config.bbs_call, request_, text, add_blank, split_,
                              spool_file_sink(files_));
  }

  // Feeds entries the way the search does until the limit stops it.
  std::string search(std::size_t entries, std::size_t entry_size) {
    std::string text;
    for (std::size_t i = 0; i < entries && split_.spool_state != SpoolState::kSizeExceeded; ++i) {
      text += entry(entry_size);
      split(text);
    }
    return text;
  }

  SplitState split_;
};

const std::string kBreakToPart2 = crlf_lines({
    "Continued in split  2",
    "/EX",
    "SP N0CALL < QUERYX",
    "Tessel # 2  > H NY",
    "Continued from split  1",
    "",
});

const std::string kNotice = crlf_lines({
    "",
    "The information you have requested has exceeded the filesize based on",
    "on your Hierarchial address as determined by the sysop at N0BOARD",
    "If you did not receive the data needed, narrow your criteria and re-submit",
    "",
});

TEST_F(ReplySplit, PartBreakGoesInWhenTheTextReachesTheSplitPoint) {
  std::string text = entry(599);
  split(text);
  EXPECT_EQ(entry(599), text);
  EXPECT_EQ(1, split_.part_number);

  text += "x";
  split(text);
  EXPECT_EQ(visible(entry(599) + "x\r\n" + kBreakToPart2), visible(text));
  EXPECT_EQ(2, split_.part_number);
  EXPECT_EQ(1200, split_.next_split_at);
}

TEST_F(ReplySplit, WithoutAddBlankTheBreakFollowsTheEntryDirectly) {
  std::string text = entry(600);
  split(text, false);
  EXPECT_EQ(visible(entry(600) + kBreakToPart2), visible(text));
}

TEST_F(ReplySplit, SplitSizeZeroPutsEveryEntryInItsOwnPart) {
  request_.limits.split_size = 0;
  split_.next_split_at = 0;
  std::string text;
  for (int i = 0; i < 3; ++i) {
    text += entry(10);
    split(text);
  }
  EXPECT_EQ(4, split_.part_number);
  EXPECT_EQ(0, split_.next_split_at);
  EXPECT_NE(std::string::npos, text.find("Tessel # 4  > H NY\r\nContinued from split  3\r\n"));
}

TEST_F(ReplySplit, TextAtTheLimitPassesAndOneByteMoreEndsWithTheNotice) {
  split_.next_split_at = 1e9;
  std::string text = entry(1500);
  split(text);
  EXPECT_EQ(entry(1500), text);
  EXPECT_EQ(SpoolState::kNothingSpooled, split_.spool_state);

  text += "x";
  split_.next_split_at = 0;  // the limit wins over a due part break
  split(text);
  EXPECT_EQ(visible(entry(1500) + "x" + kNotice), visible(text));
  EXPECT_EQ(SpoolState::kSizeExceeded, split_.spool_state);
  EXPECT_EQ(1, split_.part_number);
}

TEST_F(ReplySplit, SearchIsCutIntoPartsAndStoppedAtTheLimit) {
  const std::string text = search(100, 100);
  // Entries 1-6 fill part 1 up to 600, 7-12 part 2 up to 1200 (the first
  // break block counts), and entry 14 takes the text past 1500.
  const std::string part = entry(100);
  std::string expected;
  for (int i = 0; i < 6; ++i) expected += part;
  expected += "\r\n" + kBreakToPart2;
  for (int i = 0; i < 6; ++i) expected += part;
  expected += crlf_lines({"", "Continued in split  3", "/EX", "SP N0CALL < QUERYX",
                          "Tessel # 3  > H NY", "Continued from split  2", ""});
  for (int i = 0; i < 2; ++i) expected += part;
  expected += kNotice;
  EXPECT_EQ(visible(expected), visible(text));
  EXPECT_EQ(SpoolState::kSizeExceeded, split_.spool_state);
}

class ReplySpool : public ReplySplit {
 protected:
  ReplySpool() {
    request_.limits.reply_size_limit = 30000;
    split_.next_split_at = 1e9;
  }
};

TEST_F(ReplySpool, TextPast10000BytesMovesToAFreshSpoolFile) {
  write(kSpoolName, "left by an earlier run\r\n");
  std::string text = entry(10000);
  split(text);
  EXPECT_EQ(entry(10000), text);
  EXPECT_EQ("left by an earlier run\r\n", read(kSpoolName));

  text += "x";
  split(text);
  EXPECT_EQ("", text);
  EXPECT_EQ(entry(10000) + "x\r\n", read(kSpoolName));
  EXPECT_EQ(SpoolState::kSpooling, split_.spool_state);
  EXPECT_EQ(kSpoolName, files_.name());
}

TEST_F(ReplySpool, SpooledTextCountsTowardsTheLimit) {
  request_.limits.reply_size_limit = 25000;
  std::string text = entry(12000);
  split(text);
  text = entry(10002, 'f');
  split(text);
  EXPECT_EQ(entry(12000) + "\r\n" + entry(10002, 'f') + "\r\n", read(kSpoolName));

  // 22006 bytes spooled: the next 10002 would pass 25000. The search is
  // stopped with the notice, no record is cut or dropped unannounced.
  text = entry(10002, 'g');
  split(text);
  EXPECT_EQ(SpoolState::kSizeExceeded, split_.spool_state);
  EXPECT_EQ(visible(entry(10002, 'g') + kNotice), visible(text));
  EXPECT_EQ(22006u, read(kSpoolName).size());
}

}  // namespace
}  // namespace drovik
