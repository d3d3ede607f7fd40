// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The fixed reply to a request whose type the search does not know.

#pragma once

#include <string>

#include "common/file_system.h"
#include "drovik/request.h"
#include "drovik/run_state.h"

namespace drovik {

// Appends the explanation to the reply file (never a hold file) and
// returns the status "Not recognized ". The trailer line is used as it
// stands, without rotation. When the reply cannot be written, the reply
// file is left as it was and the failure is thrown.
std::string send_not_recognized(common::FileSystem& files, RunState& state, const Request& request);

}  // namespace drovik
