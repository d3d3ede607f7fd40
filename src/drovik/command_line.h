// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The request and reply file names from the command tail. "/" and the one
// character after it introduce the stem: "/ ALT" gives ALT.IN and ALT.OUT.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_system.h"

namespace drovik {

struct FileNames {
  std::string request_file;
  std::string reply_file;
};

// What is wrong with the arguments, or nothing when they are a command line
// the program takes: one of --help, --version, --check, --stats standing alone, or a
// tail such as "/ STEM" (text without a "/" is ignored). An argument that
// begins with "-" before the "/" is neither: it is a mistyped option, and
// running on it would answer and delete the request file.
std::optional<std::string> usage_error(const std::vector<std::string>& args);

// The program's arguments joined by single blanks, leading blanks removed,
// upper-cased.
std::string command_tail(const std::vector<std::string>& args);

// The names the tail selects; a request file that does not exist falls back
// to its stem without the last three characters (QUERYX.IN to QUERYX).
FileNames apply_command_line(common::FileSystem& files, std::string_view tail);

}  // namespace drovik
