// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// `callsignd import`: loads the public files of one kind (uls, canada,
// postal) into the database, which it creates when it is missing.

#pragma once

#include "callsignd/command_line.h"

namespace callsignd {

// Imports the files `line` names and returns the exit status. The summary
// goes to standard output, the progress (on a terminal) and the failures
// to standard error. The import runs in one transaction, so a failed
// import leaves an existing database as it was; a database it created is
// removed again with its SQLite logs, so a refused file leaves no trace.
int run_import(const CommandLine& line);

}  // namespace callsignd
