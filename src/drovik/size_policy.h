// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// TESSEL.CFG: the sysop's rules that size replies by the sender's
// hierarchical address. The first matching rule sets the part size and may
// hold the sender's replies; a "*" factor scales the total size limit.

#pragma once

#include "drovik/run_state.h"

namespace drovik {

inline constexpr const char* kSizePolicyName = "TESSEL.CFG";

// Sets reply_size_limit, split_size and hold_reply of the current request.
void apply_size_policy(Platform& platform, RunState& state);

}  // namespace drovik
