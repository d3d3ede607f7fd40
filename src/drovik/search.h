// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The directory search: H, C, S and Z requests answered from the lookup
// file, read once from its first line in large blocks.

#pragma once

#include <array>
#include <string>

#include "drovik/run_state.h"

namespace drovik {

// Answers the request whose words are `words` (words[0] is the first).
// An unknown type gets the not-recognized reply and `status` changes.
void search_lookup_file(Platform& platform, RunState& state, std::array<std::string, 7>& words,
                        std::string& status);

}  // namespace drovik
