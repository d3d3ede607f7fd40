// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Numbers as the programs read them from text and write them into text.
// Reading takes a plain decimal at the start of the text; writing gives the
// shortest decimal that reads back to the same value, in fixed notation, with
// a blank where the sign of a value of 0 or above would stand. Neither depends
// on the locale.

#pragma once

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

}  // namespace common
