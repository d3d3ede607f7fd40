// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// A directory of stations and place names held in maps, for tests of the
// protocol and the server that need no database; it can run out of memory
// for chosen keys.

#pragma once

#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "callsignd/protocol.h"

namespace callsignd::testing {

class FakeDirectory final : public Directory {
 public:
  std::optional<Station> find_station(std::string_view call_sign) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    asked.emplace_back(call_sign);
    if (out_of_memory_for.count(std::string(call_sign)) != 0) throw std::bad_alloc();
    const auto it = stations.find(std::string(call_sign));
    if (it == stations.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> find_place_name(std::string_view postal_code) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    asked.emplace_back(postal_code);
    if (out_of_memory_for.count(std::string(postal_code)) != 0) throw std::bad_alloc();
    const auto it = places.find(std::string(postal_code));
    if (it == places.end()) return std::nullopt;
    return it->second;
  }

  std::map<std::string, Station> stations;
  std::map<std::string, std::string> places;
  std::vector<std::string> asked;           // every key looked up, in order
  std::set<std::string> out_of_memory_for;  // keys whose look-up throws std::bad_alloc

 private:
  std::mutex mutex_;
};

}  // namespace callsignd::testing
