// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// DROVIK.CFG: six values, one a line, by position. Empty lines are skipped,
// each value is upper-cased and trimmed, lines after the sixth value are not
// read.

#pragma once

#include <string>

#include "common/file_system.h"

namespace drovik {

// DROVIK.CFG: six values by position, each upper-cased and trimmed.
// The two sizes are reals: the sysop's lines may give fractions ("1500.5"),
// and a rules file's factor scales the limit.
struct Config {
  std::string bbs_call;           // 1: call sign of the home BBS
  std::string reply_from;         // 2: the "from" of every reply header and of the log header
  std::string data_dir;           // 3: prefix of DROVIK.LOG, .REP, .TRL and ROTATE.TRL, as written
  std::string lookup_path;        // 4: the lookup file the search reads
  double base_size_limit = 1500;  // 5: a reply's total size in bytes; 0 gives 1500, never below 500
  double default_split_size = 0;  // 6: reply part size when the size policy gives none
};

inline constexpr const char* kConfigName = "DROVIK.CFG";

// Reads the six values and applies the defaults and the 500-byte floor of
// the size limit. Throws ExecutionError 62 when the file has fewer than six
// non-empty lines. The driver reads it past the note of the last file
// opened: the name an error record reports for a failure here stays the
// request file's.
Config read_config(common::FileSystem& files);

}  // namespace drovik
