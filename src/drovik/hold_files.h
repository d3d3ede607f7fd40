// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The hold files: replies to senders whose TESSEL.CFG rule carries HOLD wait
// in NNN.OUT in the BBS directory (NNN the rule's part size) until the sysop
// sends them on. Which files are hold files, and how many whole replies
// each holds.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/file_system.h"

namespace drovik {

struct HoldFile {
  std::string name;  // as it stands in the directory, such as 900.OUT
  std::uint64_t bytes = 0;
  std::uint64_t replies = 0;  // whole replies, each ending in an "/EX" line
};

// Whether `name` is a hold file's: a decimal number (digits, at most one
// ".") and ".OUT" in any case.
bool is_hold_file_name(const std::string& name);

// The hold file the sysop names: "900" or "900.OUT" give 900.OUT; nothing
// for any other text.
std::optional<std::string> hold_file_for(const std::string& text);

// How many whole replies `name` holds, read once in blocks. Throws
// ExecutionError when it cannot be read.
std::uint64_t count_whole_replies(common::FileSystem& files, const std::string& name);

// The hold files of the current directory, by name; files that cannot be
// read count no reply.
std::vector<HoldFile> list_hold_files(common::FileSystem& files);

}  // namespace drovik
