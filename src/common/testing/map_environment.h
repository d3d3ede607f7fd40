// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// An environment of fixed variables and a fixed user id, for tests that set
// SAMAPI, XDG_RUNTIME_DIR or HOME without touching the process's own.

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
      : vars_(std::move(vars)), uid_(uid) {}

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
