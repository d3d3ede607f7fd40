// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The distribution pass: each usable line of the BBS's HLOOKUP.KX becomes
// the first part of a lookup record (a 12-column call-sign field and the
// hierarchical address) and is filed into one of six batch files by its
// first character, so that the six sorted batches concatenated are sorted
// as a whole.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/text_lines.h"
#include "corvane/builder_platform.h"

namespace corvane {

inline constexpr const char* kInputName = "HLOOKUP.KX";

struct NormalisedLine {
  std::string text;     // call-sign field, address and the blank that ends it
  unsigned first_code;  // the code of its upper-cased first character
};

// The normalised form of an input line, or nothing when the line is not
// usable. Bytes below "0" are removed from the front (leading blanks,
// punctuation, a leading "."); the part before the first "." that is left,
// padded or cut to 12 columns, is the call-sign field, which must not be
// empty nor hold a blank before its padding; the address runs from that "."
// up to the first blank, which ends it. A line without "." is not usable.
std::optional<NormalisedLine> normalise_line(std::string_view line);

// Reads every line of `input`, shows each usable one with its count, files
// it into its batch (not when its first seven characters repeat those of
// the line filed before it, nor when its first character is no digit or
// letter) and returns the count of usable lines.
std::uint64_t distribute_lines(Platform& platform, common::LineReader& input);

}  // namespace corvane
