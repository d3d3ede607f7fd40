// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// TESSEL.CFG: the sysop's rules that size replies by the sender's
// hierarchical address. The first matching rule sets the part size and may
// hold the sender's replies; a "*" factor scales the total size limit.

#pragma once

#include "drovik/run_state.h"

namespace drovik {

inline constexpr const char* kSizePolicyName = "TESSEL.CFG";

// Sets reply_size_limit, split_size and hold_reply of the current request
// from the first rule of TESSEL.CFG (current directory) that matches its
// return_address. Without a rules file, or without a match, the part size is
// default_split_size and the sender is not held; the limit is
// base_size_limit, scaled by the "*" factor of the line the scan stopped at,
// and never below 500. A rules file that cannot be read throws.
void apply_size_policy(Platform& platform, RunState& state);

}  // namespace drovik
