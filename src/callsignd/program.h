// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The program as main runs it: the command line, then the command it names,
// under the one catch that turns anything they throw into a message and an
// exit status, so that the program never aborts.

#pragma once

#include "common/environment.h"

namespace callsignd {

// Parses the command line; prints what it ends with (help and version on
// standard output, a usage error on standard error) or runs its command,
// and returns the exit status. An exception that reaches here, memory
// running out included, ends the program with one line on standard error
// and kExitFailure.
int run_program(int argc, const char* const* argv, const common::Environment& env);

}  // namespace callsignd
