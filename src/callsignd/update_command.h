// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// `callsignd update`, as a sysop's timer runs it: the update of every
// source (update.h) from the sources the command line or the settings
// file names, over the real downloader with its retries.

#pragma once

#include "callsignd/command_line.h"
#include "common/environment.h"

namespace callsignd {

// Updates the database and returns the exit status: kExitOk when every
// source is up to date. Each source commits on its own, so a database the
// update created stays once one source is in; it is removed, with its
// SQLite logs, when none is.
int run_update(const CommandLine& line, const common::Environment& env);

}  // namespace callsignd
