// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// "drovik-fbb --setup": sets the yellow pages up in FBB's server directory
// in one command, run as root. It finds the fbb.conf FBB reads (FBBCONF,
// else where Debian's FBB keeps it, since sudo drops FBBCONF), links
// drovik-fbb into the server directory (sdir), creates the request
// server's files there from the package's examples where they are missing
// (DROVIK.CFG with FBB's own call sign; never a sample request file),
// writes the weekly rebuild's settings file, runs the first rebuild where
// the lookup file is missing, runs the set-up check and prints the server
// line for fbb.conf. It never overwrites a file that is there: run again,
// it changes nothing.

#pragma once

#include <functional>
#include <string>

#include "common/console.h"
#include "common/environment.h"
#include "common/fbb_setup.h"
#include "common/file_system.h"
#include "common/process_runner.h"
#include "drovik/setup_check.h"

namespace drovik_fbb {

struct SetupPlatform {
  common::FileSystem& files;      // names as given
  common::FileSystem& bbs_files;  // names as the request server resolves them
  common::ProcessRunner& processes;
  const common::Environment& env;
  common::Console& console;
  // The request server's set-up check on the current directory.
  std::function<drovik::SetupReport()> check_setup;
  // Sets a variable of this process's environment, for the programs it runs.
  std::function<void(const std::string& name, const std::string& value)> set_environment;
  // Makes `dir` the current directory, for the check and the programs it
  // runs; false when it cannot.
  std::function<bool(const std::string& dir)> change_directory;
  // This program's full name, the one linked into the server directory.
  std::string program;
};

// Where fbb.conf is looked for when FBBCONF is not set: xfbbd's own
// default, and the place Debian's start script copies it from.
inline const std::string kFbbConfPlaces =
    std::string(common::kDefaultFbbConf) + ":/etc/ax25/fbb.conf";
// The settings file of the weekly rebuild's system units.
inline constexpr const char* kDefaultsFile = "/etc/default/drovik-fbb";
// The package's copy of examples/bbs, without its sample request file.
inline constexpr const char* kExamplesUnderShare = "share/bbs-directory/bbs";

// Exit status 0 when everything is set up and the check found no error,
// 1 otherwise.
int set_up_server(SetupPlatform& platform);

}  // namespace drovik_fbb
