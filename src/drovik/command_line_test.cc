// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/command_line.h"

#include <gtest/gtest.h>

#include "common/file_system.h"
#include "common/testing/scratch_dir.h"

namespace drovik {
namespace {

TEST(CommandLine, TailJoinsArgumentsUpperCased) {
  EXPECT_EQ("/ ALT", command_tail({"/", "alt"}));
  EXPECT_EQ("/ ALT", command_tail({"/ alt"}));
  EXPECT_EQ("/ ALT  ", command_tail({"  /", "alt  "}));
  EXPECT_EQ("", command_tail({}));
}

TEST(CommandLine, NamesFromTheTail) {
  common::testing::ScratchDir dir;
  for (const char* name : {"QUERYX.IN", "ALT.IN", "LT.IN", "ALT  .IN", "BARE"}) dir.write(name, "");
  const auto files = common::make_posix_file_system();
  const struct {
    const char* tail;
    const char* request;
    const char* reply;
  } cases[] = {
      {"", "QUERYX.IN", "QUERYX.OUT"},
      {"HELLO THERE", "QUERYX.IN", "QUERYX.OUT"},
      {"/ ALT", "ALT.IN", "ALT.OUT"},
      {"/ALT", "LT.IN", "LT.OUT"},  // the byte after "/" is always skipped
      {"/ ALT  ", "ALT  .IN", "ALT  .OUT"},
      {"/ BARE", "BARE", "BARE.OUT"},  // BARE.IN missing: the stem itself
      {"/ NONE", "NONE", "NONE.OUT"},
      {"/", ".IN", ".OUT"},  // too short to lose an extension
  };
  for (const auto& c : cases) {
    const FileNames names = apply_command_line(*files, c.tail);
    EXPECT_EQ(c.request, names.request_file) << c.tail;
    EXPECT_EQ(c.reply, names.reply_file) << c.tail;
  }
}

}  // namespace
}  // namespace drovik
