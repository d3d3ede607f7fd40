// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The size policy: scans TESSEL.CFG from the top for the first rule whose key
// fits the sender's return address, then applies the defaults of DROVIK.CFG
// to whatever the rules left open.

#include "drovik/size_policy.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/byte_text.h"
#include "common/numbers.h"
#include "common/text_lines.h"

namespace drovik {
namespace {

constexpr double kSmallestLimit = 500;

bool is_comment(std::string_view line) {
  const std::string_view rest = common::trim_leading_blanks(line);
  return !rest.empty() && rest.front() == ';';
}

// The text before the first blank. A line without a blank has an empty key
// too, which is why such a line (and an indented one) matches every sender.
std::string key_of(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return "";
  return common::to_upper_ascii(common::trim_blanks(line.substr(0, blank)));
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// LOCAL stands for senders without a hierarchical address. Any other key
// must end the address, unless it ends with "." and so names a region that
// may stand anywhere in it. An empty key matches every address.
bool rule_matches(const std::string& key, std::string_view address) {
  if (key == "LOCAL" && address.find('.') == std::string::npos) return true;
  if (address.find(key) == std::string_view::npos) return false;
  return ends_with(key, ".") || ends_with(address, key);
}

// "HOLD" anywhere in the line, in any case; so THRESHOLD holds as well.
bool has_hold_mark(std::string_view line) {
  return common::to_upper_ascii(line).find("HOLD") != std::string::npos;
}

void apply_rule(const std::string& line, std::size_t key_length, SizeLimits& limits) {
  limits.split_size = common::parse_number(std::string_view(line).substr(key_length));
  limits.hold_reply = has_hold_mark(line);
}

// Scans the rules and applies the first that matches. Returns the line the
// scan stopped at: the matching one, else the last line read, whatever its
// kind; nothing for an empty file.
std::optional<std::string> scan_rules(common::FileSystem& files, std::string_view address,
                                      SizeLimits& limits) {
  const std::unique_ptr<common::LineReader> lines = common::open_lines(files, kSizePolicyName);
  std::optional<std::string> line;
  while (!lines->at_end()) {
    line = lines->read_line();
    if (is_comment(*line)) continue;
    const std::string key = key_of(*line);
    if (rule_matches(key, address)) {
      apply_rule(*line, key.size(), limits);
      break;
    }
  }
  return line;
}

// A "*" factor scales the base limit, even on a line that did not match.
void apply_factor(const std::string& line, double base_size_limit, SizeLimits& limits) {
  const std::size_t star = line.find('*');
  if (star == std::string::npos) return;
  limits.reply_size_limit = base_size_limit * common::parse_number(line.substr(star + 1));
}

void apply_defaults(const Config& config, SizeLimits& limits) {
  if (limits.split_size == 0) limits.split_size = config.default_split_size;
  if (limits.reply_size_limit == 0) limits.reply_size_limit = config.base_size_limit;
  if (limits.reply_size_limit < kSmallestLimit) limits.reply_size_limit = kSmallestLimit;
}

}  // namespace

SizeLimits apply_size_policy(common::FileSystem& files, const Config& config,
                             std::string_view return_address) {
  SizeLimits limits;
  limits.reply_size_limit = config.base_size_limit;
  if (files.exists(kSizePolicyName)) {
    const std::optional<std::string> stop_line = scan_rules(files, return_address, limits);
    if (stop_line) apply_factor(*stop_line, config.base_size_limit, limits);
  }
  apply_defaults(config, limits);
  return limits;
}

}  // namespace drovik
