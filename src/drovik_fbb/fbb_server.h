// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The server program FBB runs for every private message to the service's
// name, as "cd SDIR ; ./drovik-fbb DATA/l_servNN.in", waiting for it with
// the whole BBS standing still. It checks the set-up, refuses mail from the
// service itself (which would loop without end), hands the request to the
// request server under a time limit, moves the whole replies into FBB's
// import file and deletes FBB's file. A request it could not answer is kept
// (in STEM.ERR, and as FBB's own message, which exit status 10 keeps) and
// the sysop is told why by a message through the import file.

#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/console.h"
#include "common/environment.h"
#include "common/file_system.h"
#include "common/process_runner.h"
#include "drovik/setup_check.h"

namespace drovik_fbb {

inline constexpr int kExitAnswered = 0;     // FBB kills the request message
inline constexpr int kExitKept = 10;        // FBB keeps it
inline constexpr int kExitSetupFaulty = 1;  // --check found errors
inline constexpr int kExitUsage = 2;

inline constexpr std::chrono::seconds kDefaultTimeLimit{60};

struct ServerPlatform {
  common::FileSystem& files;  // names as given: FBB passes real paths
  common::Clock& clock;
  common::ProcessRunner& processes;
  const common::Environment& env;
  common::Console& console;
  // The request server's set-up check on the current directory.
  std::function<drovik::SetupReport()> check_setup;
  // How the request server is started: a path, or a name searched in PATH.
  std::string drovik_program;
  // The current directory's full name, for the sysop's messages.
  std::string server_dir;
  // How the lookup-file builder is started, as drovik_program.
  std::string corvane_program = "corvane";
  // The request server's statistics of the current directory (--stats);
  // returns the exit status.
  std::function<int()> show_stats = [] { return 1; };
  // drovik-fbb --setup on this machine (server_setup.h); its exit status.
  std::function<int()> set_up = [] { return 1; };
};

// Runs with the program's arguments (without its name): FBB's request file,
// or --check, --retry, --release NNN, --stats, --setup, --export-wp,
// --rebuild, --help, --version. Returns the exit status.
int run_fbb_server(ServerPlatform& platform, const std::vector<std::string>& args);

}  // namespace drovik_fbb
