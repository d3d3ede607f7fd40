// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace common {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the number at the start of `text` (sign included), 0 for none.
std::size_t number_length(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && is_digit(text[j])) {
      while (j < text.size() && is_digit(text[j])) ++j;
      i = j;
    }
  }
  return i;
}

}  // namespace

double parse_number(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  text.remove_prefix(start);
  const std::size_t len = number_length(text);
  if (len == 0) return 0;
  std::string_view number = text.substr(0, len);
  bool negative = false;
  if (number.front() == '+' || number.front() == '-') {
    negative = number.front() == '-';
    number.remove_prefix(1);
  }
  double value = 0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                         std::chars_format::general);
  // "." alone has no digits and never gets here; "5." parses as 5.
  if (ec == std::errc::result_out_of_range) {
    // Past the largest double the value reads as 0; below the smallest it is 0 anyway.
    return 0;
  }
  if (ec != std::errc()) return 0;
  (void)ptr;
  return negative ? -value : value;
}

std::string format_number_bare(double value) {
  // Only finite values reach text; anything else is written as 0.
  if (value == 0 || !std::isfinite(value)) return "0";
  char digits[64];
  // Shortest round-trip digits in scientific form, then laid out in fixed
  // notation by hand: the library's fixed form would print every digit of
  // the binary value (1E30 as 1000000000000000019884624838656).
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific);
  std::string_view sci(digits, static_cast<std::size_t>(result.ptr - digits));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  std::string mantissa;
  for (char c : sci.substr(0, e)) {
    if (c != '.') mantissa.push_back(c);
  }
  // The value is 0.mantissa times 10^(exponent + 1).
  const int point = exponent + 1;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += mantissa;
  } else if (static_cast<std::size_t>(point) >= mantissa.size()) {
    out += mantissa;
    out.append(static_cast<std::size_t>(point) - mantissa.size(), '0');
  } else {
    out += mantissa.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += mantissa.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string format_number(double value) {
  std::string bare = format_number_bare(value);
  if (bare.front() == '-') return bare;
  return " " + bare;
}

}  // namespace common
