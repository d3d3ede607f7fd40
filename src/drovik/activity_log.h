// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// DROVIK.LOG, the activity log in the data directory: created with a header
// addressed like a message (so the sysop can import it into the BBS), one
// line and a separator per request, each echoed on the status row, and
// dropped at the end of a run when it holds nothing but its header. Its
// whole life is here.

#pragma once

#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/console.h"
#include "common/file_system.h"

namespace drovik {

// The line that records one answered request: date, time, two blanks, the
// return address, the subject and the status between "** " and " **".
std::string format_request_line(const common::LocalTime& now, std::string_view return_address,
                                std::string_view subject, std::string_view status);

class ActivityLog {
 public:
  // The log of data directory `data_dir` (a prefix, as configured).
  explicit ActivityLog(const std::string& data_dir);

  const std::string& name() const { return name_; }

  // Makes sure the log exists: an existing one is left as it is, a missing
  // one is created with the header "SP " + bbs_call + " < " + reply_from,
  // "DROVIK log >" and the date and time, and an empty line. False when it
  // can be neither opened nor created.
  bool prepare(common::FileSystem& files, std::string_view bbs_call, std::string_view reply_from,
               const common::LocalTime& now);

  // Appends `line` and a separator line of 66 "-", all or nothing, then
  // echoes the line on the status row after "SRV>:", padded with 40 blanks
  // and cut to 74 bytes. Returns the padded line: what an error record later
  // in the run shows. Throws ExecutionError when the lines cannot be
  // written; nothing is echoed then.
  std::string write_line(common::FileSystem& files, common::Console& console,
                         std::string_view line);

  // Deletes the log when it holds no more than its header.
  void drop_if_header_only(common::FileSystem& files);

 private:
  std::string name_;
};

}  // namespace drovik
