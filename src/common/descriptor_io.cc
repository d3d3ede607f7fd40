// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The write and read loops for blocking descriptors. A descriptor that
// takes no byte at all (a full device that does not report it) would
// otherwise loop forever, so it ends the write as a full disk.

#include "descriptor_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace common {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return false;
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

ssize_t read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

void UniqueDescriptor::reset() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace common
