// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The set-up check a sysop runs before going live ("drovik --check"): reads
// DROVIK.CFG and TESSEL.CFG in the current directory as a run would, looks
// at the data files, the callsign service and, where FBB is installed, the
// server line and the import file, and says line by line what it found and
// what would go wrong. It changes no file.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/callsign_client.h"
#include "common/console.h"
#include "common/environment.h"
#include "common/fbb_setup.h"
#include "common/file_system.h"
#include "common/process_runner.h"
#include "drovik/config.h"

namespace drovik {

struct CheckPlatform {
  common::FileSystem& files;  // resolves names as DOS does
  common::CallsignTransport& callsign;
  const common::Environment& env;
  common::ProcessRunner& processes;  // for FBB's fbbgetconf
  // The program serves FBB only (drovik-fbb): without FBB's settings its
  // replies have nowhere to go, so settings that cannot be read are an
  // error, not a part left unchecked.
  bool fbb_required = false;
};

struct Finding {
  enum class Severity {
    kOk,       // as it should be
    kWarning,  // a run works, but not as the sysop may think
    kError,    // a run fails, or its replies are lost
  };
  Severity severity;
  std::string text;
};

struct SetupReport {
  std::vector<Finding> findings;
  std::optional<Config> config;         // when DROVIK.CFG could be read
  std::optional<common::FbbSetup> fbb;  // when FBB is installed and configured
  bool works() const;
};

// FBB drops an imported message whose sender has more characters.
inline constexpr std::size_t kLongestReplySender = 6;

SetupReport check_setup(CheckPlatform& platform);

// The findings one a line ("ok", "warning" or "error", then the text) and
// a closing verdict.
std::string format_report(const SetupReport& report);

}  // namespace drovik
