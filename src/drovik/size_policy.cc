// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The size policy: walks the rules of TESSEL.CFG from the top for the first
// whose key fits the sender's return address, then applies the defaults of
// DROVIK.CFG to whatever the rules left open.

#include "drovik/size_policy.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace drovik {
namespace {

constexpr double kSmallestLimit = 500;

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

// Walks the rules and applies the first that matches. Returns the line the
// walk stopped at: the matching one, else the last line read, whatever its
// kind; nothing for an empty file. Reading stops at the match.
std::optional<SizeRule> scan_rules(common::FileSystem& files, std::string_view address,
                                   SizeLimits& limits) {
  SizeRuleReader rules(files);
  std::optional<SizeRule> stop;
  while (std::optional<SizeRule> rule = rules.next()) {
    stop = std::move(rule);
    if (stop->comment || !rule_matches(stop->key, address)) continue;
    limits.split_size = stop->split_size;
    limits.hold_reply = stop->hold;
    break;
  }
  return stop;
}

// A "*" factor scales the base limit, even on a line that did not match.
void apply_factor(const SizeRule& stop, double base_size_limit, SizeLimits& limits) {
  if (stop.has_factor) limits.reply_size_limit = base_size_limit * stop.factor;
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
    const std::optional<SizeRule> stop = scan_rules(files, return_address, limits);
    if (stop) apply_factor(*stop, config.base_size_limit, limits);
  }
  apply_defaults(config, limits);
  return limits;
}

}  // namespace drovik
