// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "common/program_beside.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

namespace common {

std::string program_beside_self(const std::string& name) {
  char self[PATH_MAX];
  if (::realpath("/proc/self/exe", self) != nullptr) {
    std::string beside(self);
    beside = beside.substr(0, beside.rfind('/') + 1) + name;
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return name;
}

}  // namespace common
