// Copyright the bbs-directory authors. Licensed under the MIT licence.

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

std::optional<std::string> MapEnvironment::get(const std::string& name) const {
  const auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  return it->second;
}

}  // namespace common
