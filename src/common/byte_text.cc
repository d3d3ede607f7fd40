// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "byte_text.h"

namespace common {

// Casing builds new strings, while trimming returns views into the caller's bytes, which must
// outlive them; the end-of-message test builds on the leading trim.
std::string to_upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim_leading_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  // On empty or all-blank text `first` is npos, and substr(npos) would throw std::out_of_range.
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view trim_trailing_blanks(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  // `last` is an index, so the length is one more: "  a b  " gives 4 and keeps 5 bytes.
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view trim_blanks(std::string_view text) {
  return trim_trailing_blanks(trim_leading_blanks(text));
}

bool is_end_of_message(std::string_view text) {
  const std::string_view rest = trim_leading_blanks(text);
  // The size test must come first to keep the indexing in range; bytes after the X are ignored, so
  // "/EXIT" matches.
  return rest.size() >= 3 && rest[0] == '/' && (rest[1] == 'E' || rest[1] == 'e') &&
         (rest[2] == 'X' || rest[2] == 'x');
}

}  // namespace common
