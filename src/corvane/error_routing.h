// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Where every failure of a build ends: two start-up cases the builder
// reports itself (no sort filter, no HLOOKUP.KX), told apart by the stage
// of the run, and everything else through the execution error log, whose
// record goes to ERROR.LOG. A failed build deletes every .TMP file of the
// current directory, as the introduction warns.

#pragma once

#include "corvane/builder_platform.h"

namespace corvane {

// Reports the failure `code` as the stage in `state` says and cleans up;
// returns the exit status. A failure on this way is not handled again.
int route_builder_error(Platform& platform, const BuildState& state, int code) noexcept;

}  // namespace corvane
