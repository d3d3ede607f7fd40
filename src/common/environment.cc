// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The process's own environment: variables as getenv() finds them at each
// call, so a variable set while the program runs counts, and the real user
// id.

#include "environment.h"

#include <unistd.h>

#include <cstdlib>

namespace common {
namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(const std::string& name) const override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
  unsigned user_id() const override { return ::getuid(); }
};

}  // namespace

std::unique_ptr<Environment> make_process_environment() {
  return std::make_unique<ProcessEnvironment>();
}

}  // namespace common
