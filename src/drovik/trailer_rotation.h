// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// ROTATE.TRL: a counter line and a list of one-line messages, one of which
// goes above the banner in each reply, in turn, across runs.

#pragma once

#include <string>

#include "drovik/run_state.h"

namespace drovik {

// Puts the next list line and CR LF in front of `trailer`; leaves it as it
// was when no line can be chosen. Every failure is handled here.
void rotate_trailer(Platform& platform, const RunState& state, std::string& trailer);

}  // namespace drovik
