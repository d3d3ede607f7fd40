// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/bbs_address.h"

namespace drovik {
namespace {

// Checks an address field by field from the left, at most six characters each, allowing "#" in
// every field but the first.
constexpr std::size_t kLongestField = 6;

bool is_letter_or_digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_field(std::string_view field, bool allow_hash) {
  if (field.empty() || field.size() > kLongestField) return false;
  for (const char c : field) {
    if (!is_letter_or_digit(c) && !(allow_hash && c == '#')) return false;
  }
  return true;
}

}  // namespace

bool is_bbs_address(std::string_view home) {
  bool first = true;
  while (true) {
    const std::size_t dot = home.find('.');
    // Without a dot, substr takes all that is left. After a trailing dot, as in "W1BBS.", the next
    // field is empty and is refused.
    if (!is_field(home.substr(0, dot), !first)) return false;
    if (dot == home.npos) return true;
    home.remove_prefix(dot + 1);
    first = false;
  }
}

}  // namespace drovik
