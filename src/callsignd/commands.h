// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The commands, each returning the program's exit status: serve runs the
// service until SIGTERM, import loads one kind of public file, query shows
// the reply windows a client would read for a call sign, status how old the
// data of each source are.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "callsignd/command_line.h"
#include "common/environment.h"

namespace callsignd {

// Runs the command `line` names; messages go to standard error, the
// import's summary and the query's answer to standard output.
int run_command(const CommandLine& line, const common::Environment& env);

// The query's text for `call_sign` from `db`: the windows of the call-sign
// reply as a client reads them, and the further place name of the postal
// code; nothing when the database does not know the call sign.
class Database;
std::optional<std::string> describe_call_sign(Database& db, std::string_view call_sign);

// The status's text: a line a source (uls, canada, postal) with when it was
// imported, from which files of which date, the counts of that import, and
// what the database serves of it now.
std::string describe_sources(Database& db);

}  // namespace callsignd
