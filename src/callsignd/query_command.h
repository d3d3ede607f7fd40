// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// `callsignd query`: the reply windows a client would read for a call
// sign, one labelled line each, from the database without the service.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "callsignd/command_line.h"
#include "callsignd/database.h"

namespace callsignd {

// Shows the query's text on standard output and returns the exit status:
// kExitUnknownCallSign, with a line that says so, when the database does
// not know the call sign; kExitFailure when it cannot be read.
int run_query(const CommandLine& line);

// The query's text for `call_sign` from `db`: the windows of the call-sign
// reply as a client reads them, and the further place name of the postal
// code; nothing when the database does not know the call sign.
std::optional<std::string> describe_call_sign(Database& db, std::string_view call_sign);

}  // namespace callsignd
