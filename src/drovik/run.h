// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// One run of the request server: start-up, every message of the request
// file answered and logged, the end of run. An execution error ends the run
// in order: screen message, ERROR.LOG record, the unanswered messages kept
// in a .ERR file, the request file consumed.

#pragma once

#include <string>
#include <vector>

#include "common/version.h"
#include "drovik/platform.h"

namespace drovik {

// The program's identification line.
inline const std::string kBanner =
    std::string("Drovik ") + common::kVersion + " - packet BBS yellow pages server";

inline constexpr int kExitNormal = 0;
inline constexpr int kExitStartupFailure = 1;
inline constexpr int kExitExecutionError = 2;
inline constexpr int kExitUsage = 2;  // an argument the program does not take; no file touched

// Runs the server with the program's arguments (without the program name)
// and returns the exit status.
int run(Platform& platform, const std::vector<std::string>& args);

}  // namespace drovik
