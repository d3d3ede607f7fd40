// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The information file DROVIK.REP sent in numbered parts, or a short apology
// when the sysop has not provided it.

#pragma once

#include <string>

#include "drovik/run_state.h"

namespace drovik {

// Answers an information request. `status` "NS" (blank subject) becomes
// "Blank Subject" when the file is sent.
void send_information_file(Platform& platform, RunState& state, std::string& status);

}  // namespace drovik
