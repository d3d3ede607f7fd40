// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/activity_log.h"

#include <gtest/gtest.h>

#include <string>

#include "common/execution_error.h"
#include "common/testing/scratch_dir.h"
#include "drovik/testing/fake_run_platform.h"

namespace drovik {
namespace {

// Checks the text of a request line, and how write_line appends it to DROVIK.LOG and echoes it to
// the console. The write_line tests use a scratch directory and a fake platform, so the exact
// bytes of the log and a full disk can be tested. Each logged line is followed by CR LF and this
// separator.
const std::string kSeparator = std::string(66, '-') + "\r\n";

class ActivityLogTest : public ::testing::Test {
 protected:
  common::testing::ScratchDir dir_;
  testing::FakeRunPlatform fake_{testing::FakeRunPlatform::Files::kWithFaults};
  ActivityLog log_{""};
};

TEST(RequestLineTest, DateTimeAddressSubjectAndStatus) {
  EXPECT_EQ("12-22-2026 09:05:07  N0CALL@N0BBS S MA ** OK **",
            format_request_line({2026, 12, 22, 9, 5, 7}, "N0CALL@N0BBS", "S MA", "OK"));
  EXPECT_EQ("01-02-2027 23:59:00  N0CALL  ** NS **",
            format_request_line({2027, 1, 2, 23, 59, 0}, "N0CALL", "", "NS"));
}

TEST_F(ActivityLogTest, WritesTheLineAndSeparatorAndEchoesItPadded) {
  // The returned text is the line plus 40 blanks; the echo is "SRV>:" and at most the first 74
  // characters of that. The 50 y's therefore keep 24 blanks, and the 80 x's lose 6 characters and
  // all the blanks.
  const struct {
    std::string line;
    std::string echo;
  } cases[] = {
      {"short", "SRV>:short" + std::string(40, ' ')},
      {std::string(80, 'x'), "SRV>:" + std::string(74, 'x')},
      {std::string(50, 'y'), "SRV>:" + std::string(50, 'y') + std::string(24, ' ')},
  };
  std::string expected;
  for (const auto& c : cases) {
    const std::string padded =
        log_.write_line(fake_.platform.files, fake_.platform.console, c.line);
    EXPECT_EQ(c.line + std::string(40, ' '), padded);
    ASSERT_FALSE(fake_.console.lines.empty());
    EXPECT_EQ(c.echo, fake_.console.lines.back());
    expected += c.line + "\r\n" + kSeparator;
  }
  EXPECT_EQ(expected, dir_.read("DROVIK.LOG"));
}

TEST_F(ActivityLogTest, LineThatCannotBeWrittenLeavesTheLogAndScreenAlone) {
  dir_.write("DROVIK.LOG", "header\r\n");
  fake_.faults.fill_disk_after(10);
  try {
    log_.write_line(fake_.platform.files, fake_.platform.console, "a request line");
    ADD_FAILURE() << "no failure";
  } catch (const common::ExecutionError& e) {
    EXPECT_EQ(common::kDiskFull, e.code());
  }
  // A failed write must leave no part of the line behind.
  EXPECT_EQ("header\r\n", dir_.read("DROVIK.LOG"));
  EXPECT_TRUE(fake_.console.lines.empty());
}

}  // namespace
}  // namespace drovik
