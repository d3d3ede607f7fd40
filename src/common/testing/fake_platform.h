// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Small doubles of the console, the clock, the memory probe and the callsign
// service, for tests that run the programs' logic in-process.

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/callsign_client.h"
#include "common/clock.h"
#include "common/console.h"

namespace common::testing {

// Records what the program shows, one entry a line or status line.
class FakeConsole final : public Console {
 public:
  bool is_terminal() const override { return false; }
  CursorPosition cursor_position() override { return start; }
  void move_cursor(CursorPosition where) override { cursor_moves.push_back(where); }
  void status_line(std::string_view text) override { lines.emplace_back(text); }
  void clear_screen() override { ++clears; }
  void write_line_at(CursorPosition, std::string_view text) override { lines.emplace_back(text); }
  void write_line(std::string_view text) override { lines.emplace_back(text); }
  void bell() override { ++bells; }

  CursorPosition start{5, 1};
  std::vector<std::string> lines;
  std::vector<CursorPosition> cursor_moves;
  int clears = 0;
  int bells = 0;
};

class FixedClock final : public Clock {
 public:
  explicit FixedClock(LocalTime t = {2026, 12, 22, 9, 5, 7}) : time(t) {}
  LocalTime now() override { return time; }
  LocalTime time;
};

class FixedMemory final : public MemoryProbe {
 public:
  explicit FixedMemory(std::uint64_t available = 600000) : bytes(available) {}
  std::uint64_t available_bytes() override { return bytes; }
  std::uint64_t bytes;
};

// A service that is not there.
class AbsentService final : public CallsignTransport {
 public:
  std::optional<std::uint16_t> check(std::uint8_t) override { return std::nullopt; }
  std::string request(std::uint8_t, std::string_view, std::size_t reply_size) override {
    return std::string(reply_size, ' ');
  }
};

// A service that knows first names by call sign (upper case), answering in
// the real reply layout: the call sign at the start of the buffer, the first
// name at positions 71 to 82 ended by 00h.
class FirstNameService final : public CallsignTransport {
 public:
  explicit FirstNameService(std::map<std::string, std::string> known) : names(std::move(known)) {}
  std::optional<std::uint16_t> check(std::uint8_t id) override {
    return static_cast<std::uint16_t>(id * 256 + 1);
  }
  std::string request(std::uint8_t, std::string_view bytes, std::size_t reply_size) override {
    std::string reply(reply_size, ' ');
    if (bytes.size() < 7 || bytes[0] != 4) return reply;
    const std::string_view rest = bytes.substr(6);
    const std::string call(rest.substr(0, rest.find(' ')));
    requests.push_back(call);
    const auto it = names.find(call);
    if (it == names.end()) return reply;
    reply.replace(0, call.size(), call);
    const std::string name = it->second.substr(0, 11);
    reply.replace(70, name.size(), name);
    reply[70 + name.size()] = '\0';
    return reply;
  }
  std::map<std::string, std::string> names;
  std::vector<std::string> requests;
};

}  // namespace common::testing
