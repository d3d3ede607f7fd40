// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The process environment, read through an interface so that tests can set
// variables such as SAMAPI or XDG_RUNTIME_DIR without touching the process.

#pragma once

#include <map>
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

std::unique_ptr<Environment> make_process_environment();

// A fixed set of variables and a user id, for tests.
class MapEnvironment final : public Environment {
 public:
  explicit MapEnvironment(std::map<std::string, std::string> vars = {}, unsigned uid = 0)
      : vars_(std::move(vars)), uid_(uid) {}
  std::optional<std::string> get(const std::string& name) const override;
  unsigned user_id() const override { return uid_; }
  void set(const std::string& name, std::string value) { vars_[name] = std::move(value); }
  void unset(const std::string& name) { vars_.erase(name); }

 private:
  std::map<std::string, std::string> vars_;
  unsigned uid_;
};

}  // namespace common
