// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// TESSEL.CFG on any bytes. The input's first line is the sender's return
// address; the rest, when there is a line end, is the rules file (without
// one there is no rules file). The limits must be those of a plain reading
// of the rules as size_policy.h states them, read a few bytes at a time;
// the total limit is never below 500 nor NaN, and a sender is held only by
// a line that holds the letters HOLD.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/byte_text.h"
#include "common/numbers.h"
#include "common/testing/memory_file_system.h"
#include "drovik/size_policy.h"
#include "fuzz_support.h"

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The limits by the rules, worked out on the lines of `rules`.
drovik::SizeLimits expected_limits(std::string_view rules, const drovik::Config& config,
                                   std::string_view address) {
  drovik::SizeLimits limits;
  limits.reply_size_limit = config.base_size_limit;
  std::optional<std::string_view> stop;
  for (const fuzz::Line& line : fuzz::lines_of(rules)) {
    stop = line.text;
    const std::string_view content = common::trim_leading_blanks(line.text);
    if (!content.empty() && content.front() == ';') continue;
    const std::size_t blank = line.text.find(' ');
    const std::string key =
        blank == std::string_view::npos
            ? std::string()
            : common::to_upper_ascii(common::trim_blanks(line.text.substr(0, blank)));
    const bool local = key == "LOCAL" && address.find('.') == std::string_view::npos;
    const bool inside = address.find(key) != std::string_view::npos;
    if (local || (inside && (ends_with(key, ".") || ends_with(address, key)))) {
      limits.split_size = common::parse_number(line.text.substr(key.size()));
      limits.hold_reply = common::to_upper_ascii(line.text).find("HOLD") != std::string::npos;
      break;
    }
  }
  if (stop) {
    const std::size_t star = stop->find('*');
    if (star != std::string_view::npos) {
      limits.reply_size_limit =
          config.base_size_limit * common::parse_number(stop->substr(star + 1));
    }
  }
  if (limits.split_size == 0) limits.split_size = config.default_split_size;
  if (limits.reply_size_limit == 0) limits.reply_size_limit = config.base_size_limit;
  if (limits.reply_size_limit < 500) limits.reply_size_limit = 500;
  return limits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_bytes(data, size);
  const std::size_t lf = input.find('\n');
  const std::string_view address = input.substr(0, lf);
  drovik::Config config;
  config.base_size_limit = 3000;
  config.default_split_size = 1200;

  common::testing::MemoryFileSystem files;
  files.read_chunk = 1 + size % 7;
  drovik::SizeLimits expected;
  expected.reply_size_limit = config.base_size_limit;
  expected.split_size = config.default_split_size;
  if (lf != std::string_view::npos) {
    const std::string_view rules = input.substr(lf + 1);
    files.files[drovik::kSizePolicyName] = std::string(rules);
    expected = expected_limits(rules, config, address);
  }
  const drovik::SizeLimits limits = drovik::apply_size_policy(files, config, address);
  FUZZ_CHECK(limits.reply_size_limit >= 500);
  FUZZ_CHECK(!std::isnan(limits.reply_size_limit) && std::isfinite(limits.split_size));
  FUZZ_CHECK(limits.reply_size_limit == expected.reply_size_limit);
  FUZZ_CHECK(limits.split_size == expected.split_size);
  FUZZ_CHECK(limits.hold_reply == expected.hold_reply);
  if (limits.hold_reply) {
    FUZZ_CHECK(common::to_upper_ascii(input.substr(lf + 1)).find("HOLD") != std::string::npos);
  }
  return 0;
}
