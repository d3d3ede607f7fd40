// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// ROTATE.TRL: a counter line and a list of one-line messages, one of which
// goes above the banner in each reply, in turn, across runs.

#pragma once

#include <string>

#include "drovik/run_state.h"

namespace drovik {

// Puts the next list line of data_dir + "ROTATE.TRL" and CR LF in front of
// `trailer`, and writes the following line's number over the counter, padded
// with blanks to the counter line's old width. Leaves `trailer` as it was
// when the file is missing, empty or holds only the counter line (a missing
// file is not created). When the new counter does not fit the old width or
// the file cannot be written, the line is used but the counter stays, so the
// same line comes up next time. Every failure is handled here.
void rotate_trailer(Platform& platform, const RunState& state, std::string& trailer);

}  // namespace drovik
