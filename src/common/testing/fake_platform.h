// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Small doubles of the console, the clock, the memory probe and the callsign
// service, for tests that run the programs' logic in-process.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
  void write_line(std::string_view text) override {
    lines.push_back(pending + std::string(text));
    pending.clear();
  }
  // Text with line ends shows as the lines it holds, as written one by one.
  void write(std::string_view text) override {
    pending += text;
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      lines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  void write_error_line(std::string_view text) override { errors.emplace_back(text); }
  void bell() override { ++bells; }
  void set_colours(int foreground, int background) override {
    colours.emplace_back(foreground, background);
  }
  // Keys and lines are taken from `input`, as from a pipe.
  std::optional<char> read_key() override {
    if (input.empty()) return std::nullopt;
    const char key = input.front();
    input.erase(0, 1);
    return key;
  }
  std::optional<std::string> read_line(std::string_view prompt) override {
    write(prompt);
    if (input.empty()) return std::nullopt;
    const std::size_t end = input.find('\n');
    std::string line = input.substr(0, end);
    input.erase(0, end == std::string::npos ? input.size() : end + 1);
    return line;
  }

  CursorPosition start{5, 1};
  std::vector<std::string> lines;
  std::vector<std::string> errors;  // written to standard error
  std::vector<CursorPosition> cursor_moves;
  std::string pending;  // written without a line end yet
  std::string input;    // what the keyboard will give
  std::vector<std::pair<int, int>> colours;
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
  std::optional<std::string> request(std::uint8_t, std::string_view, std::size_t) override {
    return std::nullopt;
  }
};

}  // namespace common::testing
