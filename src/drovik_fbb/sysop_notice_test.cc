// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik_fbb/sysop_notice.h"

#include <gtest/gtest.h>

namespace drovik_fbb {
namespace {

TEST(SysopNotice, IsOneMessageInTheImportForm) {
  const std::string message = compose_notice({"N0SYS",
                                              "QUERYX",
                                              "drovik-fbb: request from W1ABC not answered",
                                              {"Its subject: S MA", "", "Cause."}});
  EXPECT_EQ(message,
            "SP N0SYS < QUERYX\r\n"
            "drovik-fbb: request from W1ABC not answered\r\n"
            "\r\n"
            "Its subject: S MA\r\n"
            "\r\n"
            "Cause.\r\n"
            "/EX\r\n");
}

TEST(SysopNotice, HostileTextCannotEndOrSplitTheMessage) {
  // A request's subject comes from a radio user; error records name files.
  const std::string long_line = "Its subject: " + std::string(70, 'x') + " /EX and more";
  const std::string message = compose_notice(
      {"N0SYS", "TOOLONGNAME", "a\rb\nc", {"/EX", std::string("/ex\x1a\0tail", 9), long_line}});
  EXPECT_EQ(message,
            "SP N0SYS\r\n"  // a sender FBB would refuse is left out
            "a b c\r\n"
            "\r\n"
            " /EX\r\n"
            " /ex  tail\r\n"
            "Its subject:\r\n"
            "  " +
                std::string(70, 'x') +
                " /EX\r\n"
                "  and more\r\n"
                "/EX\r\n");
  for (std::size_t start = 0; start < message.size();) {
    const std::size_t end = message.find("\r\n", start);
    EXPECT_LE(end - start, 78u);
    start = end + 2;
  }
}

}  // namespace
}  // namespace drovik_fbb
