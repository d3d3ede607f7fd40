// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/duplicates.h"

#include <string_view>

#include "corvane/screen_text.h"

namespace corvane {
namespace {
constexpr std::size_t kCompared = 7;
}

DuplicatePass remove_duplicates(common::Console& console, common::LineReader& sorted) {
  DuplicatePass pass;
  HeldScreen screen(console);
  std::string previous_line;
  std::string line;
  while (!sorted.at_end()) {
    sorted.read_line(line);
    // substr stops at the end of a short line, so a line under seven characters counts as a
    // duplicate only of an identical one.
    if (std::string_view(line).substr(0, kCompared) ==
        std::string_view(previous_line).substr(0, kCompared)) {
      ++pass.duplicate_count;
      screen.add_line(line);
    } else {
      pass.kept.push_back(line);
      ++pass.kept_count;
    }
    // Taken over for a dropped line too, so a run of three alike keeps the first and counts two
    // duplicates.
    previous_line = line;
  }
  pass.kept_count -= 1;
  return pass;
}

}  // namespace corvane
