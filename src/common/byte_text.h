// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Text as the programs see it: 8-bit bytes taken as they are. Upper- and
// lower-casing change the letters a to z only, trimming removes blanks
// (byte 32) only, and bytes compare unsigned, so a byte of 80h or above is a
// character above the blank.

#pragma once

#include <string>
#include <string_view>

namespace common {

inline constexpr std::string_view kCrLf = "\r\n";

std::string to_upper_ascii(std::string_view text);
std::string to_lower_ascii(std::string_view text);

std::string_view trim_blanks(std::string_view text);
std::string_view trim_leading_blanks(std::string_view text);
std::string_view trim_trailing_blanks(std::string_view text);

// The unsigned value of a byte.
inline unsigned byte_value(char c) { return static_cast<unsigned char>(c); }

// Byte-wise comparison in which a text that begins a longer one is the
// smaller: true when `text` sorts after `other`.
inline bool compares_greater(std::string_view text, std::string_view other) {
  // std::string_view compares through char_traits<char>, which is unsigned.
  return text.compare(other) > 0;
}

// True when `text`, leading blanks removed, begins with "/EX" in any letter
// case: the line that ends a BBS message.
bool is_end_of_message(std::string_view text);

}  // namespace common
