// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Writing to a blocking descriptor: all of the bytes, or a failure the caller
// can read from errno. Consoles, logs and files write through it; the
// sockets that must never block keep their own loops beside their deadlines.

#pragma once

#include <string_view>

namespace common {

// Writes all of `bytes` to `fd`, writing again after a partial write or one
// interrupted by a signal. False when a write fails, with errno as it left
// it; a write that takes no byte counts as a failure with errno ENOSPC.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

}  // namespace common
