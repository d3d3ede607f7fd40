// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The fields of a TESSEL.CFG line: key, part size, hold mark and "*"
// factor, each found where the run has always looked for it.

#include "drovik/size_rules.h"

#include <string_view>
#include <utility>

#include "common/byte_text.h"
#include "common/numbers.h"

namespace drovik {
namespace {

bool is_comment(std::string_view line) {
  const std::string_view rest = common::trim_leading_blanks(line);
  return !rest.empty() && rest.front() == ';';
}

std::string key_of(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return "";
  return common::to_upper_ascii(common::trim_blanks(line.substr(0, blank)));
}

bool is_word_byte(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// `upper` is the line in upper case and holds "HOLD" at `at`.
std::string word_around(const std::string& upper, const std::string& line, std::size_t at) {
  constexpr std::size_t kHoldLength = 4;
  std::size_t start = at;
  while (start > 0 && is_word_byte(upper[start - 1])) --start;
  std::size_t end = at + kHoldLength;
  while (end < upper.size() && is_word_byte(upper[end])) ++end;
  if (start == at && end == at + kHoldLength) return "";
  return line.substr(start, end - start);
}

void read_hold_mark(SizeRule& rule) {
  const std::string upper = common::to_upper_ascii(rule.text);
  const std::size_t at = upper.find("HOLD");
  rule.hold = at != std::string::npos;
  if (rule.hold) rule.hold_in_word = word_around(upper, rule.text, at);
}

void read_factor(SizeRule& rule) {
  const std::size_t star = rule.text.find('*');
  rule.has_factor = star != std::string::npos;
  if (rule.has_factor) {
    rule.factor = common::parse_number(std::string_view(rule.text).substr(star + 1));
  }
}

}  // namespace

SizeRule parse_size_rule(std::string line, int line_number) {
  SizeRule rule;
  rule.line_number = line_number;
  rule.text = std::move(line);
  rule.comment = is_comment(rule.text);
  if (!rule.comment) {
    rule.key = key_of(rule.text);
    rule.split_size = common::parse_number(std::string_view(rule.text).substr(rule.key.size()));
    read_hold_mark(rule);
  }
  read_factor(rule);
  return rule;
}

SizeRuleReader::SizeRuleReader(common::FileSystem& files)
    : lines_(common::open_lines(files, kSizePolicyName)) {}

std::optional<SizeRule> SizeRuleReader::next() {
  if (lines_->at_end()) return std::nullopt;
  return parse_size_rule(lines_->read_line(), ++line_number_);
}

}  // namespace drovik
