// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The process's own environment: variables as getenv() finds them at each
// call, so a variable set while the program runs counts, and the real user
// id.

#include "environment.h"

#include <unistd.h>

#include <cstdlib>

namespace common {

std::optional<std::string> ProcessEnvironment::get(const std::string& name) const {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

unsigned ProcessEnvironment::user_id() const { return ::getuid(); }

std::unique_ptr<Environment> make_process_environment() {
  return std::make_unique<ProcessEnvironment>();
}

}  // namespace common
