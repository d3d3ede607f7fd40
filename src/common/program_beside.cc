// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "common/program_beside.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace common {

// Resolves the /proc/self/exe link to this program's real path, then looks for an executable in
// that same directory, falling back to the bare name.
std::optional<std::string> own_executable() {
  char self[PATH_MAX];
  if (::realpath("/proc/self/exe", self) == nullptr) return std::nullopt;
  return std::string(self);
}

std::string program_beside_self(const std::string& name) {
  if (const std::optional<std::string> self = own_executable()) {
    // The + 1 keeps the slash: /opt/bin/a and name b give /opt/bin/b.
    const std::string beside = self->substr(0, self->rfind('/') + 1) + name;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return name;
}

}  // namespace common
