// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Numbers and columns as the builder's screen shows them: a number has a
// blank where its sign would stand and one blank after it, and a label
// written with a zone break is padded to the next print zone of 14 columns.

#pragma once

#include <string>
#include <string_view>

namespace corvane {

// " 5 ", "-1 ".
std::string screen_number(double value);

// `label` followed by blanks up to the start of the next print zone
// (columns 1, 15, 29, ...); a label that ends just before a zone still gets
// the whole next zone's blanks up to it.
std::string to_next_zone(std::string_view label);

}  // namespace corvane
