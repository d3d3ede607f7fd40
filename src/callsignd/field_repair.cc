// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The field repair: one arrangement per absorbing field, checked in order.

#include "callsignd/field_repair.h"

#include "common/byte_text.h"

namespace callsignd {
namespace {

// Rebuilds a record that split into too many fields by gluing neighbouring pieces together at one
// candidate position after another. Each candidate goes to the caller's check, and the first one
// accepted wins, so the order of the absorbers matters. The shape tests at the end are building
// blocks for such checks; they use ASCII ranges, independent of the locale.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// With 5 pieces a, b, c, d, e, 3 expected and absorber 2, `extra` is 2: a is copied, the joined b,
// c, d becomes the second field, and copying resumes at index 4 with e.
std::vector<std::string_view> arrangement(const std::vector<std::string_view>& fields,
                                          std::size_t expected, std::size_t absorber,
                                          std::string_view joined) {
  const std::size_t extra = fields.size() - expected;
  std::vector<std::string_view> out(fields.begin(), fields.begin() + (absorber - 1));
  out.push_back(joined);
  out.insert(out.end(), fields.begin() + (absorber + extra), fields.end());
  return out;
}

std::string join(const std::vector<std::string_view>& pieces, std::size_t first, std::size_t count,
                 char delimiter) {
  std::string text(pieces[first]);
  for (std::size_t i = 1; i < count; ++i) {
    text.push_back(delimiter);
    text.append(pieces[first + i]);
  }
  return text;
}

}  // namespace

std::optional<std::vector<std::string_view>> rejoin_extra_delimiters(
    const std::vector<std::string_view>& fields, std::size_t expected, char delimiter,
    const std::vector<std::size_t>& absorbers, const FieldCheck& check, std::string& joined) {
  if (fields.size() <= expected) return std::nullopt;
  const std::size_t extra = fields.size() - expected;
  for (const std::size_t absorber : absorbers) {
    // Absorbers count from 1; one outside the record would put the iterators and indexes below out
    // of range.
    if (absorber < 1 || absorber > expected) continue;
    // Overwrites the text of the attempt before, so the candidate is built only after this. The
    // caller must keep `joined` unchanged for as long as it uses the returned views.
    joined = join(fields, absorber - 1, extra + 1, delimiter);
    std::vector<std::string_view> candidate = arrangement(fields, expected, absorber, joined);
    if (check(candidate)) return candidate;
  }
  return std::nullopt;
}

bool is_code_of_at_most(std::string_view text, std::size_t length) {
  text = common::trim_blanks(text);
  if (text.size() > length) return false;
  // An empty text passes, as no character is left to refuse.
  for (const char c : text) {
    if (!is_letter(c) && !is_digit(c)) return false;
  }
  return true;
}

bool is_state_code(std::string_view text) {
  text = common::trim_blanks(text);
  return text.empty() || (text.size() == 2 && is_letter(text[0]) && is_letter(text[1]));
}

bool is_zip_code(std::string_view text) {
  text = common::trim_blanks(text);
  // Ten characters leave room for 12345-6789; the place of the hyphen is not checked.
  if (text.size() > 10) return false;
  for (const char c : text) {
    if (!is_digit(c) && c != '-') return false;
  }
  return true;
}

}  // namespace callsignd
