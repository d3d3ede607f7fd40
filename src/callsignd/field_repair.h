// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Records with more delimiters than fields. The public files have no
// quoting, so a delimiter typed inside a name or an address splits that
// field; rejecting such records loses active call signs. The repair puts the
// extra pieces back into one free-text field, trying the likely fields in
// turn, and keeps the first arrangement whose fixed-shape fields (codes,
// states, ZIP codes) look right.

#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace callsignd {

// Whether an arrangement of exactly the expected number of fields looks right.
using FieldCheck = std::function<bool(const std::vector<std::string_view>& fields)>;

// `fields` (more than `expected`) rearranged to `expected` fields: the
// pieces from the 1-based field `absorber` on, as many as are extra, joined
// again by `delimiter` into that one field, for each absorber in turn until
// `check` accepts. `joined` holds the rejoined text the views point into.
// Nothing when no absorber gives an arrangement `check` accepts.
std::optional<std::vector<std::string_view>> rejoin_extra_delimiters(
    const std::vector<std::string_view>& fields, std::size_t expected, char delimiter,
    const std::vector<std::size_t>& absorbers, const FieldCheck& check, std::string& joined);

// Checks of fixed-shape fields.
bool is_code_of_at_most(std::string_view text, std::size_t length);  // letters or digits
bool is_state_code(std::string_view text);                           // empty or two letters
bool is_zip_code(std::string_view text);                             // empty, digits and '-'

}  // namespace callsignd
