// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// What spans one run of the request server: the values the driver sets
// (configuration, file names, banner) and those the answers carry from one
// request to the next (trailer line, the last log line, for an error
// record; the reply files). Steps take what they read and
// return what they set; nothing lives in globals.

#pragma once

#include <string>

#include "drovik/config.h"
#include "drovik/reply_files.h"

namespace drovik {

// What spans the whole run.
struct RunState {
  Config config;
  std::string request_file;  // the request file this run reads and consumes
  std::string reply_file;    // where replies are appended
  std::string banner;        // the program's identification line
  std::string trailer_line;  // last text line of every reply; banner between requests
  std::string log_line;      // the last activity-log line of the run, with its 40 blanks
  ReplyFiles reply_files;
};

}  // namespace drovik
