// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// An environment of fixed variables and a fixed user id, for tests that set
// SAMAPI, XDG_RUNTIME_DIR or HOME without touching the process's own. Unless
// a test names it, the machine's callsign service is looked for in a folder
// that is never there, so that a service running on the test's machine can
// never answer in place of the test's own.

#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "common/environment.h"

namespace common::testing {

class MapEnvironment final : public Environment {
 public:
  explicit MapEnvironment(std::map<std::string, std::string> vars = {}, unsigned uid = 0)
      : vars_(std::move(vars)), uid_(uid) {
    vars_.try_emplace("CALLSIGN_SYSTEM_SOCKET_DIR", kNoMachineService);
  }

  static constexpr const char* kNoMachineService = "/nonexistent/callsign-service";

  std::optional<std::string> get(const std::string& name) const override {
    const auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }
  unsigned user_id() const override { return uid_; }

  void set(const std::string& name, std::string value) { vars_[name] = std::move(value); }
  void unset(const std::string& name) { vars_.erase(name); }

 private:
  std::map<std::string, std::string> vars_;
  unsigned uid_;
};

}  // namespace common::testing
