// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "common/testing/scratch_dir.h"

namespace drovik {
namespace {

// Checks the way from the program's arguments to its file names: usage_error judges the arguments,
// command_tail joins them into one text and apply_command_line reads the names from it. The first
// two need no files, while the last depends on which request files exist and so gets a scratch
// directory. The tables put their input into the failure message, which tells a failing row from
// its neighbours.
TEST(CommandLine, MistypedOptionsAreUsageErrors) {
  const struct {
    std::vector<std::string> args;
    const char* error;  // nullptr: the program takes the command line
  } cases[] = {
      {{}, nullptr},
      {{"--help"}, nullptr},
      {{"--version"}, nullptr},
      {{"--check"}, nullptr},
      {{"/", "ALT"}, nullptr},
      {{"/ALT"}, nullptr},
      {{"/", "-ALT"}, nullptr},  // from the "/" on, the stem
      {{"hello", "/", "ALT"}, nullptr},
      {{"HELLO", "THERE"}, nullptr},
      {{"--chek"}, "drovik: --chek is not an option; see drovik --help"},
      {{"-h"}, "drovik: -h is not an option; see drovik --help"},
      {{"-"}, "drovik: - is not an option; see drovik --help"},
      {{"x", "--check"}, "drovik: --check takes no other argument; see drovik --help"},
      {{"--check", "/", "ALT"}, "drovik: --check takes no other argument; see drovik --help"},
      {{"--help", "x"}, "drovik: --help takes no other argument; see drovik --help"},
      {{"-/ALT"}, "drovik: -/ALT is not an option; see drovik --help"},
  };
  for (const auto& c : cases) {
    // Brackets keep {"/ALT"} and {"/", "ALT"} apart in a failure message.
    std::string joined;
    for (const std::string& arg : c.args) joined += "[" + arg + "]";
    const std::optional<std::string> error = usage_error(c.args);
    if (c.error == nullptr) {
      EXPECT_FALSE(error) << joined << ": " << error.value_or("");
    } else {
      EXPECT_EQ(c.error, error.value_or("(none)")) << joined;
    }
  }
}

// Blanks are trimmed at the front only: those after "alt" stay and would become part of the stem.
TEST(CommandLine, TailJoinsArgumentsUpperCased) {
  EXPECT_EQ("/ ALT", command_tail({"/", "alt"}));
  EXPECT_EQ("/ ALT", command_tail({"/ alt"}));
  EXPECT_EQ("/ ALT  ", command_tail({"  /", "alt  "}));
  EXPECT_EQ("", command_tail({}));
}

TEST(CommandLine, NamesFromTheTail) {
  common::testing::ScratchDir dir;
  // LT.IN and "ALT  .IN" must exist, or the fallback would take .IN off the names their rows
  // expect. BARE.IN is left out so that the fallback runs.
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
