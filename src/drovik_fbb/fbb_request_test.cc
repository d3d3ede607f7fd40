// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik_fbb/fbb_request.h"

#include <gtest/gtest.h>

namespace drovik_fbb {
namespace {

// Pins down the text helpers that turn what FBB hands over into what the server works with. Each
// test feeds one helper literal strings and compares the outcome: the header parser, the blank
// added for the request server, the own-mail check that stops reply loops, and the file stem made
// from a server name. Nothing here touches files or a platform, so the tests can run in any order.
TEST(FbbRequest, TakesAddresseeAndSenderFromFbbsHeaderLine) {
  struct Case {
    std::string line;
    std::optional<std::pair<std::string, std::string>> parsed;
  };
  const Case cases[] = {
      {"SP QUERYX < W1ABC", {{"QUERYX", "W1ABC"}}},
      {"SP QUERYX < W1ABC\r", {{"QUERYX", "W1ABC"}}},
      {"sp queryx < n0usr ", {{"QUERYX", "N0USR"}}},
      {"SP QUERYX  <  W1ABC", {{"QUERYX", "W1ABC"}}},
      {"SP QUERYX", std::nullopt},
      {"SP QUERYX < ", std::nullopt},
      {"SB QUERYX < W1ABC", std::nullopt},
      {"SP QUERYX < W1ABC $BID", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto header = parse_fbb_header(c.line);
    // Stops the test on a mismatch, because the lines below would otherwise read an empty
    // c.parsed.
    ASSERT_EQ(header.has_value(), c.parsed.has_value()) << c.line;
    if (!header) continue;
    EXPECT_EQ(header->addressee, c.parsed->first) << c.line;
    EXPECT_EQ(header->sender, c.parsed->second) << c.line;
  }
}

TEST(FbbRequest, HeaderGetsTheBlankTheRequestServerNeedsOnce) {
  EXPECT_EQ(with_header_blank("SP QUERYX < W1ABC"), "SP QUERYX < W1ABC ");
  EXPECT_EQ(with_header_blank("SP QUERYX < W1ABC "), "SP QUERYX < W1ABC ");
}

TEST(FbbRequest, MailFromTheServiceItselfIsOwnMail) {
  const FbbHeader from_itself{"QUERYX", "QUERYX"};
  const FbbHeader from_reply_sender{"QUERYX", "YPSRV"};
  const FbbHeader from_a_user{"QUERYX", "W1ABC"};
  EXPECT_TRUE(is_own_mail(from_itself, ""));
  EXPECT_TRUE(is_own_mail(from_itself, "YPSRV"));
  EXPECT_TRUE(is_own_mail(from_reply_sender, "ypsrv"));
  // A suffix such as -1 on the service's own name still counts as the service.
  EXPECT_TRUE(is_own_mail({"QUERYX", "QUERYX-1"}, ""));
  EXPECT_FALSE(is_own_mail(from_a_user, "QUERYX"));
  EXPECT_FALSE(is_own_mail(from_a_user, ""));
}

TEST(FbbRequest, FileStemFromTheServerName) {
  EXPECT_EQ(file_stem_for("QUERYX"), "QUERYX");
  EXPECT_EQ(file_stem_for("yp"), "YP");
  EXPECT_EQ(file_stem_for("../../ETC"), "ETC");
  // Twelve letters are cut to eight; a name with no usable character falls back to QUERYX.
  EXPECT_EQ(file_stem_for("VERYLONGNAME"), "VERYLONG");
  EXPECT_EQ(file_stem_for("#.-"), "QUERYX");
}

}  // namespace
}  // namespace drovik_fbb
