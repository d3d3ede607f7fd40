// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// When a file was last changed, in local time: what a sysop reads as a
// file's age (the lookup file's, in the request server's statistics).

#pragma once

#include <optional>
#include <string>

#include "common/clock.h"

namespace common {

// The local time file `path` was last changed; nothing when it cannot be
// asked.
std::optional<LocalTime> modified_local_time(const std::string& path);

}  // namespace common
