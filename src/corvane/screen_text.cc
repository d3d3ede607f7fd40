// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/screen_text.h"

#include "common/numbers.h"

namespace corvane {
namespace {
// Formats numbers and labels for the screen, and gathers lines in a buffer that goes to the
// console once it reaches 32768 bytes or when show() is called.
constexpr std::size_t kZoneWidth = 14;
constexpr std::size_t kHeldBytes = 32 * 1024;
}  // namespace

std::string screen_number(std::int64_t value) {
  return (value < 0 ? "" : " ") + common::format_integer(value) + " ";
}

void HeldScreen::add_line(std::string_view text) {
  held_ += text;
  held_ += '\n';
  if (held_.size() >= kHeldBytes) show();
}

void HeldScreen::show() noexcept {
  if (held_.empty()) return;
  console_.write(held_);
  held_.clear();
}

std::string to_next_zone(std::string_view label) {
  std::string text(label);
  // A 5-byte label gets 9 blanks, a 14-byte one a full 14.
  text.append(kZoneWidth - text.size() % kZoneWidth, ' ');
  return text;
}

}  // namespace corvane
