// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// From words to answer: the choice between the information file, the
// search and the not-recognized reply, and the request recorded in the
// activity log.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/last_file_opened.h"
#include "drovik/activity_log.h"
#include "drovik/lookup_scan.h"
#include "drovik/platform.h"
#include "drovik/request.h"
#include "drovik/run_state.h"
#include "drovik/search.h"

namespace drovik {

// The search `request` asks for; nothing when it asks for the information
// file (I, INFO, ? or an empty subject) or for a type the search does not
// know.
std::optional<SearchRequest> requested_search(const Request& request);

// Answers `request` with the information file, the search or the
// not-recognized reply, resets the trailer line and returns the request's
// status for the log: "OK", "NS" for an empty subject, or what the answer
// made of it.
std::string dispatch_request(common::FileSystem& files, RunState& state, const Request& request);

// Writes the reply of a search whose scan is over: the texts the splitter
// moved out of memory (`spooled`) go to the spool file first, as
// replay_spool writes them, then the reply. Resets the trailer line and
// returns the status "OK".
std::string write_search_reply(common::LastFileOpened& files, RunState& state,
                               const Request& request, const SearchRequest& search,
                               const SearchOutcome& outcome,
                               const std::vector<std::string>& spooled);

// The texts the splitter moved out of memory during a scan that served
// several searches (`spooled`, in order), written to the spool file as they
// would have been during the search's own scan, the first to a fresh one;
// the lookup file is noted as the file last opened, as that scan would have
// left it.
void replay_spool(common::LastFileOpened& files, const std::string& lookup_path,
                  const std::vector<std::string>& spooled);

// The splitter's way to the spool file of the run.
SpoolSink spool_file_sink(common::FileSystem& files);

// Logs the answered request in `log` at the clock's time: its return
// address, subject and `status`. Returns the line written, padded as the
// log's write_line gives it, for the run's `log_line`.
std::string log_request(Platform& platform, ActivityLog& log, const Message& message,
                        std::string_view status);

}  // namespace drovik
