// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// drovik --stats (and drovik-fbb --stats): what the sysop sees of the
// request server over telnet or at the console, in plain ASCII lines of at
// most 79 columns: requests a day and a week as bar charts, requests by
// kind, the share not recognized, the subjects asked most (all from
// DROVIK.LOG in DROVIK.CFG's data directory), the replies waiting in hold
// files, the lookup file's size and age, and the callsign service's own
// status. It changes no file.

#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/console.h"
#include "common/file_system.h"
#include "common/process_runner.h"

namespace drovik {

inline constexpr std::chrono::seconds kStatusTimeLimit{5};

struct StatsPlatform {
  common::FileSystem& files;  // names resolved as DOS does
  common::Clock& clock;
  common::ProcessRunner& processes;
  // When file `name` was last changed, in local time; nothing when unknown.
  std::function<std::optional<common::LocalTime>(const std::string& name)> modified;
  // The callsign service's program: a path, or a name searched in PATH.
  std::string callsignd_program;
};

// The whole report, lines ending in LF. Throws ExecutionError when
// DROVIK.CFG cannot be read.
std::string stats_report(StatsPlatform& platform);

// Writes the report; exit status 0, or 1 when DROVIK.CFG cannot be read.
int show_stats(StatsPlatform& platform, common::Console& console);

}  // namespace drovik
