// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The commands, each returning the program's exit status, each in a file
// of its own: serve runs the service until SIGTERM (serve_command.h),
// import loads one kind of public file (import_command.h), query shows the
// reply windows a client would read for a call sign (query_command.h),
// status how old the data of each source are (status_command.h), update
// fetches and imports what changed (update_command.h).

#pragma once

#include "callsignd/command_line.h"
#include "common/environment.h"

namespace callsignd {

// Runs the command `line` names; messages go to standard error, the
// import's summary and the query's answer to standard output.
int run_command(const CommandLine& line, const common::Environment& env);

}  // namespace callsignd
