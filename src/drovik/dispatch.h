// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// From words to answer: the choice between the information file and the
// search, and the request recorded in the activity log.

#pragma once

#include <string>
#include <string_view>

#include "drovik/activity_log.h"
#include "drovik/platform.h"
#include "drovik/request.h"
#include "drovik/run_state.h"

namespace drovik {

// Answers `request` with the information file (I, INFO, ? or an empty
// subject) or the search, resets the trailer line and returns the request's
// status for the log: "OK", "NS" for an empty subject, or what the answer
// made of it.
std::string dispatch_request(common::FileSystem& files, RunState& state, const Request& request);

// Logs the answered request in `log` at the clock's time: its return
// address, subject and `status`. Returns the line written, padded as the
// log's write_line gives it, for the run's `log_line`.
std::string log_request(Platform& platform, ActivityLog& log, const Message& message,
                        std::string_view status);

}  // namespace drovik
