// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// One line of the lookup file: a station's call sign in 12 columns, its
// hierarchical BBS address, an optional place section " { ... } " and the
// build date. The builder writes records with format_lookup_record; the
// request server reads any line with the three reading rules below, which a
// line that breaks the layout simply fails.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace common {

struct LocalTime;

// The record line: call sign padded or cut to 12 columns, the address, one
// blank, " { " + place data + " } " (or one blank without place data), the
// build date.
std::string format_lookup_record(std::string_view call_sign, std::string_view address,
                                 std::string_view place_data, std::string_view build_date);

// The record made of a line of the builder's sorted file (the call sign in
// 12 columns, the address and the blank that ends it) by adding " { " +
// place data + " } " (or one blank without place data) and the build date.
std::string complete_lookup_record(std::string_view sorted_line, std::string_view place_data,
                                   std::string_view build_date);

// The six digits YYMMDD of the build date.
std::string build_date_stamp(const LocalTime& now);

// Reading rule 1: from the first "." of the line up to the first blank after
// it, with one "." appended; nothing when the line has no ".".
std::optional<std::string> hierarchical_part(std::string_view line);

// Reading rule 2: with the first "{" at position a and the first "}" after it
// at c (1-based), the c - a bytes from position a + 2, shortened if the line
// ends first; nothing without both braces. The window skips the byte after
// the "{" and takes the byte after the "}".
std::optional<std::string_view> place_window(std::string_view line);

// Reading rule 3: the line without its outer blanks starts with a byte above
// "9" (unsigned) and does not end with ".".
bool is_listable(std::string_view line);

}  // namespace common
