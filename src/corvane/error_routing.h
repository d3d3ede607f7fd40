// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Where every failure of a build ends: the start-up case the builder
// reports itself (no HLOOKUP.KX), told by the stage of the run, and
// everything else through the execution error log, whose record goes to
// ERROR.LOG. A failed build deletes every .TMP file of the current
// directory, as the introduction warns; the lookup file and its .BAK copy
// are never touched on this way. Each report also has one plain line on
// standard error naming the file it concerns.

#pragma once

#include "common/execution_error.h"
#include "corvane/builder_platform.h"

namespace corvane {

// Reports `error` as the stage in `state` says and cleans up; returns the
// exit status. A failure on this way is not handled again.
int route_builder_error(Platform& platform, const BuildState& state,
                        const common::ExecutionError& error) noexcept;

// The sort test found no sort filter: the screen's two lines and the one
// on standard error; 1A.TMP of the test stays. Returns the exit status.
int report_missing_sort_filter(Platform& platform) noexcept;

}  // namespace corvane
