// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// drovik-fbb.log, beside the request server's files in FBB's server
// directory: one line per event, "YYYY-MM-DD HH:MM:SS text", LF-ended. It
// is kept to about a megabyte: a larger log becomes drovik-fbb.log.old
// (replacing the one before) when a run starts. A log that cannot be
// written never fails a run.

#pragma once

#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/file_system.h"

namespace drovik_fbb {

inline constexpr const char* kServerLogName = "drovik-fbb.log";
inline constexpr std::uint64_t kLargestServerLog = 1024 * 1024;

class ServerLog {
 public:
  ServerLog(common::FileSystem& files, common::Clock& clock, std::string name = kServerLogName);

  // Writes `text`, each of its lines stamped; bytes below 32 other than LF
  // become blanks.
  void write(std::string_view text);

 private:
  common::FileSystem& files_;
  common::Clock& clock_;
  std::string name_;
};

}  // namespace drovik_fbb
