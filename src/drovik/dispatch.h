// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// From words to answer: the choice between the information file and the
// search, and the activity-log line that records
// the request, echoed on the status row.

#pragma once

#include <array>
#include <string>
#include <string_view>

#include "drovik/run_state.h"

namespace drovik {

// Sets the status, calls the information service or the search, resets the
// trailer line, then writes and echoes the log line.
void dispatch_request(Platform& platform, RunState& state);

// Appends `line` and the separator line to the activity log, then pads
// `line` with 40 blanks into `state.log_line` and echoes it on row 24.
void write_log_line(Platform& platform, RunState& state, std::string_view line);

}  // namespace drovik
