// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Numbers as the programs read them from text and write them into text.
// Decimals: reading takes a plain decimal at the start of the text; writing
// gives the shortest decimal that reads back to the same value, in fixed
// notation, with a blank where the sign of a value of 0 or above would stand.
// Whole numbers (counts, dates, identifiers) are read and written exactly,
// through std::from_chars and std::to_chars. Nothing here depends on the
// locale.

#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common {

// The decimal number at the start of `text` after leading blanks: an optional
// sign, digits with an optional point and fraction, an optional exponent (E or
// e, an optional sign and at least one digit; otherwise the number ends before
// the E). Text that does not start with a number gives 0, and so does a value
// beyond the range of a double. Never hexadecimal, "inf" or "nan".
double parse_number(std::string_view text);

// The number with its sign position: " 5", " 2.5", " 0.5", "-3".
std::string format_number(double value);

// The number without the blank before it: "5", "-3".
std::string format_number_bare(double value);

// The decimal digits of `value`, with "-" before a negative one and nothing
// else: "0", "153", "-7".
template <std::integral Integer>
std::string format_integer(Integer value) {
  char digits[24];  // the longest 64-bit value and its sign
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

// `value` as format_integer writes it, with zeros after any "-" up to
// `width` bytes in all and never cut: (7, 2) gives "07", (2026, 4) "2026",
// (12345, 2) "12345", (-5, 3) "-05".
std::string format_zero_padded(std::int64_t value, std::size_t width);

// The value of `text` when it is one or more decimal digits and nothing else
// (no sign, no blanks) and fits 64 bits; nothing otherwise.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

}  // namespace common
