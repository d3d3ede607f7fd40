// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "numbers.h"

#include <charconv>
#include <cmath>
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
  // The exponent: "e", a sign, at least two digits.
  const std::size_t e = sci.find('e');
  const auto magnitude = static_cast<int>(parse_unsigned(sci.substr(e + 2)).value_or(0));
  const int exponent = sci[e + 1] == '-' ? -magnitude : magnitude;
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

std::string format_zero_padded(std::int64_t value, std::size_t width) {
  std::string digits = format_integer(value);
  if (digits.size() >= width) return digits;
  const std::size_t after_sign = value < 0 ? 1 : 0;
  digits.insert(after_sign, width - digits.size(), '0');
  return digits;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  // from_chars of an unsigned type takes no sign; only the whole text counts.
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::string format_number(double value) {
  std::string bare = format_number_bare(value);
  if (bare.front() == '-') return bare;
  return " " + bare;
}

}  // namespace common
