// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Where a program of the package is found: installed beside the one
// running (through any link to it), else by its name in PATH.

#pragma once

#include <optional>
#include <string>

namespace common {

// This program's own executable, through any link to it; nothing when the
// system cannot tell.
std::optional<std::string> own_executable();

// The full name of the executable `name` beside this program, or `name`
// itself, for the process runner to search in PATH.
std::string program_beside_self(const std::string& name);

}  // namespace common
