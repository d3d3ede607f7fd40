// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// DROVIK.CFG: six values, one a line, by position. Empty lines are skipped,
// each value is upper-cased and trimmed, lines after the sixth value are not
// read.

#pragma once

#include "drovik/run_state.h"

namespace drovik {

inline constexpr const char* kConfigName = "DROVIK.CFG";

// Reads the six values and applies the defaults and the 500-byte floor of
// the size limit. Throws ExecutionError 62 when the file has fewer than six
// non-empty lines. Sets `last_file_opened` to nothing: the name reported on
// a failure here stays the request file's.
Config read_config(common::FileSystem& files);

}  // namespace drovik
