// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// `callsignd status`: how old the data of each source are, from the notes
// their imports left.

#pragma once

#include <string>

#include "callsignd/command_line.h"
#include "callsignd/database.h"

namespace callsignd {

// Shows the status's text on standard output and returns the exit status;
// kExitFailure when the database cannot be read.
int run_status(const CommandLine& line);

// The status's text: a line a source (uls, canada, postal) with when it was
// imported, from which files of which date, the counts of that import, and
// what the database serves of it now.
std::string describe_sources(Database& db);

}  // namespace callsignd
