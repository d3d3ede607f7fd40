// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// `callsignd update`: for each source, fetch what changed since the last
// update and import it, unattended. The US source is the weekly full file
// and the daily change files published after it; the Canadian list and the
// gazetteer are whole files. A fetch is conditional on what the database
// keeps of the file fetched before (ETag, Last-Modified, or the size where
// the server sends neither). Downloads go to a temporary file beside the
// database and are checked as zip archives before the import, which runs
// in one transaction with the notes of what it was made from.

#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "callsignd/database.h"
#include "callsignd/dates.h"
#include "callsignd/downloader.h"
#include "callsignd/update_sources.h"

namespace callsignd {

// Where the update writes: summary lines (standard output), and progress
// and failure lines (standard error); the progress is shown only on a
// terminal.
struct UpdateOutput {
  std::function<void(std::string_view)> summary;
  std::function<void(std::string_view)> error;
  bool terminal = false;
};

// The days of the US daily files, as their names have them: sun to sat.
inline constexpr std::string_view kDailyFileDays[] = {"sun", "mon", "tue", "wed",
                                                      "thu", "fri", "sat"};

// The folder beside the database that keeps the US full file and the daily
// files applied to it, which the next daily file is applied to again:
// DB.uls (callsigns.db.uls for callsigns.db).
std::string kept_files_folder(const std::string& database_path);

// Updates the three sources in turn (uls, canada, postal), each on its own:
// one that fails leaves its data and its notes as they were, says so in one
// line, and the others go on. `now` dates a file the server sends without
// a date. True when every source is up to date (changed or not).
bool update_sources(Database& db, Downloader& downloader, const UpdateSources& sources, Day as_of,
                    const std::function<std::time_t()>& now, const UpdateOutput& output);

}  // namespace callsignd
