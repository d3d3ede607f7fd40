// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The fixed reply to a request whose type the search does not know.

#pragma once

#include <string>

#include "drovik/run_state.h"

namespace drovik {

// Appends the explanation to the reply file (never a hold file) and sets
// `status` to "Not recognized ". The trailer line is used as it stands,
// without rotation. When the reply cannot be written, the reply file is
// left as it was and the failure is thrown.
void send_not_recognized(Platform& platform, RunState& state, std::string& status);

}  // namespace drovik
