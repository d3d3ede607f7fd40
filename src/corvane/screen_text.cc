// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/screen_text.h"

#include "common/numbers.h"

namespace corvane {
namespace {
constexpr std::size_t kZoneWidth = 14;
}

std::string screen_number(double value) { return common::format_number(value) + " "; }

std::string to_next_zone(std::string_view label) {
  std::string text(label);
  text.append(kZoneWidth - text.size() % kZoneWidth, ' ');
  return text;
}

}  // namespace corvane
