// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The request and reply file names from the command tail. "/" and the one
// character after it introduce the stem: "/ ALT" gives ALT.IN and ALT.OUT.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/file_system.h"

namespace drovik {

struct FileNames {
  std::string request_file;
  std::string reply_file;
};

// The program's arguments joined by single blanks, leading blanks removed,
// upper-cased.
std::string command_tail(const std::vector<std::string>& args);

// The names the tail selects; a request file that does not exist falls back
// to its stem without the last three characters (QUERYX.IN to QUERYX).
FileNames apply_command_line(common::FileSystem& files, std::string_view tail);

}  // namespace drovik
