// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The platform one run of the request server talks to: files, console,
// clock, memory probe, callsign service and environment. The main builds
// the real ones, the tests their doubles.

#pragma once

#include "common/callsign_client.h"
#include "common/clock.h"
#include "common/console.h"
#include "common/environment.h"
#include "common/file_system.h"

namespace drovik {

// The platform of a run. `files` resolves names as DOS does.
struct Platform {
  common::FileSystem& files;
  common::Console& console;
  common::Clock& clock;
  common::MemoryProbe& memory;
  common::CallsignTransport& callsign;
  const common::Environment& env;
};

}  // namespace drovik
