// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// `callsignd serve`: the service on its socket until SIGTERM. Without
// --foreground (and not started by socket activation) it puts itself in
// the background and returns once the background process accepts calls,
// so a script can use it at once.

#pragma once

#include "callsignd/command_line.h"
#include "common/environment.h"

namespace callsignd {

// Serves until stopped and returns the exit status: kExitOk once stopped
// by a signal, kExitFailure, with one line logged, when the service cannot
// start or ends early. In the background, the status says whether it
// started.
int run_serve(const CommandLine& line, const common::Environment& env);

}  // namespace callsignd
