// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The directory search: H, C, S and Z requests answered from the lookup
// file, read once from its first line in large blocks.

#pragma once

#include <string>

#include "common/file_system.h"
#include "drovik/request.h"
#include "drovik/run_state.h"

namespace drovik {

// Answers `request` from the lookup file and returns its status: "OK", or
// the not-recognized reply's status for a type that is none of H, C, S, Z.
std::string search_lookup_file(common::FileSystem& files, RunState& state, const Request& request);

}  // namespace drovik
