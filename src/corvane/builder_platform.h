// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// What one run of the lookup-file builder works with: the platform it talks
// to (files with DOS names, the console, the clock, the callsign service,
// the environment, the system's shell) and the few values that span the
// run. Steps take what they read and return what they set.

#pragma once

#include <string>

#include "common/callsign_client.h"
#include "common/clock.h"
#include "common/console.h"
#include "common/environment.h"
#include "common/file_system.h"
#include "common/shell.h"

namespace corvane {

struct Platform {
  common::FileSystem& files;
  common::Console& console;
  common::Clock& clock;
  common::CallsignTransport& callsign;  // keeps its connection for the whole run
  const common::Environment& env;
  common::Shell& shell;
};

// The identification text of the builder, with its two trailing blanks.
inline constexpr const char* kBanner = "Corvane V2.12C  ";

// The stage of the run, by which the error routing tells how to report a
// failure and what its record gives as the last file opened.
enum class BuildStage {
  kSortTest,      // until the menu choice: "SORT.EXE", or the test's own file
  kOpeningInput,  // opening HLOOKUP.KX: reported as a missing input file
  kBuilding,      // the rest of the run: "File needed"
};

// What spans the run.
struct BuildState {
  std::string build_date;   // YYMMDD of the start of the run
  std::string output_name;  // the lookup file to create
  BuildStage stage = BuildStage::kSortTest;
};

// Exit statuses.
inline constexpr int kExitNormal = 0;
// No sort filter, no HLOOKUP.KX, another build running, no lock.
inline constexpr int kExitStartupReport = 1;
inline constexpr int kExitExecutionError = 2;
inline constexpr int kExitUsage = 2;  // an argument that is not the program's

// The lock file of a build, in the current directory: held from the start
// of a run to its end, so that a second build in the directory stops at
// once. It is the builder's own; the lock goes with it.
inline constexpr const char* kLockName = "CORVANE.LCK";

}  // namespace corvane
