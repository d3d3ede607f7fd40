// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// From words to answer: the choice between the information file and the
// search, and the activity-log line that records the request, echoed on
// the status row.

#pragma once

#include <string>
#include <string_view>

#include "drovik/activity_log.h"
#include "drovik/run_state.h"

namespace drovik {

// Answers `request` with the information file (I, INFO, ? or an empty
// subject) or the search, resets the trailer line and returns the request's
// status for the log: "OK", "NS" for an empty subject, or what the answer
// made of it.
std::string dispatch_request(common::FileSystem& files, RunState& state, const Request& request);

// Logs the answered request: date, time, return address, subject and
// status, through write_log_line.
void log_request(Platform& platform, RunState& state, ActivityLog& log, const Message& message,
                 std::string_view status);

// Appends `line` and the separator line to the activity log, then pads
// `line` with 40 blanks into `state.log_line` and echoes it on row 24.
void write_log_line(Platform& platform, RunState& state, ActivityLog& log, std::string_view line);

}  // namespace drovik
