// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The process environment, read through an interface so that tests can set
// variables such as SAMAPI or XDG_RUNTIME_DIR without touching the process
// (their environment is testing/map_environment.h).

#pragma once

#include <memory>
#include <optional>
#include <string>

namespace common {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value, or nothing when it is not set.
  virtual std::optional<std::string> get(const std::string& name) const = 0;
  // The real user id of the process.
  virtual unsigned user_id() const = 0;
};

// The environment of this process: getenv() and getuid(). It holds
// nothing, so a program can make one before anything can fail.
class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(const std::string& name) const override;
  unsigned user_id() const override;
};

// A ProcessEnvironment on the heap.
std::unique_ptr<Environment> make_process_environment();

}  // namespace common
