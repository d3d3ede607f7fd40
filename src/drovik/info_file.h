// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The information file DROVIK.REP sent in numbered parts, or a short apology
// when the sysop has not provided it.

#pragma once

#include <string>
#include <string_view>

#include "common/file_system.h"
#include "drovik/request.h"
#include "drovik/run_state.h"

namespace drovik {

// Answers an information request with data_dir + "DROVIK.REP", cut into
// parts of about split_size bytes and closed by data_dir + "DROVIK.TRL"
// (created empty when missing) and the rotated trailer line, which stays in
// trailer_line. Returns the request's status: `status` as it is, but "NS"
// (blank subject) becomes "Blank Subject" when DROVIK.REP was sent; without
// DROVIK.REP the reply is a short apology. Goes to the hold file of a held
// sender. When a file cannot be read or the reply written, the reply file
// is left as it was and the failure is thrown.
std::string send_information_file(common::FileSystem& files, RunState& state,
                                  const Request& request, std::string_view status);

}  // namespace drovik
