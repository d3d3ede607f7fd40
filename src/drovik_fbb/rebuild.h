// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// drovik-fbb --rebuild: the weekly rebuild of the lookup file, unattended.
// It exports FBB's white pages into HLOOKUP.KX and runs the builder
// (corvane) on them, its keys from a pipe, choosing the file DROVIK.CFG
// names (line 4): H for HLOOKUP.KX, Y for HLOOKUP.YP, S and the name for
// any other. The builder replaces the lookup file only when its build ends
// well. A failure tells the sysop by a message through FBB's import file,
// logs and prints the cause, and leaves the old lookup file in place.
//
// Where the lookup file is HLOOKUP.KX itself, the export replaces it with
// the builder's input: the old lookup file is kept aside as WPLOOKUP.OLD
// for the time of the build and put back when the build fails. The
// builder's HLOOKUP.BAK then holds the export, its input.

#pragma once

#include <chrono>
#include <string>

#include "drovik_fbb/fbb_server.h"

namespace drovik_fbb {

inline constexpr std::chrono::seconds kDefaultRebuildTimeLimit{3600};
inline constexpr const char* kSavedLookupName = "WPLOOKUP.OLD";
inline constexpr const char* kRebuildLockName = "DROVIKWP.LCK";

// The keys the builder's menu takes for the lookup file `lookup_path` (as
// DROVIK.CFG holds it, upper-cased and trimmed).
std::string builder_keys(const std::string& lookup_path);

// Exit status 0 when the new lookup file is in place, 1 otherwise.
int run_rebuild(ServerPlatform& platform);

}  // namespace drovik_fbb
