// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "common/fbb_setup.h"

#include <gtest/gtest.h>

namespace common {
namespace {

// Feeds fixed text straight to parse_fbb_settings, so no process is run and FBB need not be
// installed.
TEST(FbbSetup, TakesTheSettingsFbbgetconfPrints) {
  // As `fbbgetconf -a` printed it for a test BBS (shortened).
  const FbbSetup setup = parse_fbb_settings(
      "s serv\tYP  ./yp.sh\n"
      "s serv\tqueryx  drovik-fbb   Yellow pages\n"
      "s sdir\t/tmp/fbb1/server\n"
      "s impo\t/tmp/fbb1/data/mail/mail.in\n"
      "s syso\tN0SYS\n"
      "s call\tN0BBS.#TST.USA.NOAM\n"
      "d conf\t/etc/ax25/fbb\n"
      "s data\t/tmp/fbb1/data\n"
      "d sysm\t\n"
      "garbage line\n");
  EXPECT_EQ(setup.import_file, "/tmp/fbb1/data/mail/mail.in");
  EXPECT_EQ(setup.sysop, "N0SYS");
  EXPECT_EQ(setup.server_dir, "/tmp/fbb1/server");
  EXPECT_EQ(setup.data_dir, "/tmp/fbb1/data");
  // Both serv lines are kept in printed order, and "garbage line" adds nothing because its second
  // character is no blank.
  ASSERT_EQ(setup.servers.size(), 2u);
  EXPECT_EQ(setup.servers[0].name, "YP");
  EXPECT_EQ(setup.servers[0].program, "./yp.sh");
  // The input has "queryx" in lower case; server names are stored upper-cased.
  EXPECT_EQ(setup.servers[1].name, "QUERYX");
  EXPECT_EQ(setup.servers[1].program, "drovik-fbb");
}

TEST(FbbSetup, NothingWithoutFbb) {
  EXPECT_TRUE(parse_fbb_settings("").servers.empty());
  // An error message fails the line layout check, so the fields stay empty and nothing is thrown.
  EXPECT_EQ(parse_fbb_settings("Cannot open fbb configuration file\n").import_file, "");
}

}  // namespace
}  // namespace common
