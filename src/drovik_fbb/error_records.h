// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The ERROR.LOG records a program run added: the log only ever grows, so
// they are the lines after the size it had before the run.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/file_system.h"

namespace drovik_fbb {

// The lines of ERROR.LOG after its first `old_size` bytes, at most 64 KiB
// of them; none when the log did not grow or cannot be read.
std::vector<std::string> new_error_records(common::FileSystem& files, std::uint64_t old_size);

// `text` cut into lines, LF or CR LF ended; a last line without an end
// counts.
std::vector<std::string> lines_of(std::string_view text);

}  // namespace drovik_fbb
