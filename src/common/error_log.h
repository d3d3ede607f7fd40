// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// ERROR.LOG, the record both programs append when a run fails in a way the
// step at hand does not handle itself, and the table of execution error
// texts. The file is only ever appended to.

#pragma once

#include <string>
#include <string_view>

#include "file_system.h"

namespace common {

inline constexpr const char* kErrorLogName = "ERROR.LOG";

// The text of an execution error code; empty for a code without one.
std::string_view error_text(int code);

// The record of one failure, lines ending in CR LF: the program's header line
// with the code, the code's text, `log_line` (the request server's last
// activity-log line, empty for the builder), "Last file opened " + the name
// when one was opened, and 66 "-".
std::string format_error_record(std::string_view program, int code, std::string_view log_line,
                                std::string_view last_file_opened);

// Appends `record` to ERROR.LOG in the current directory, all or nothing.
void append_error_record(FileSystem& files, std::string_view record);

}  // namespace common
