// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/config.h"

#include <string>

#include "common/byte_text.h"
#include "common/numbers.h"
#include "common/text_lines.h"

namespace drovik {
namespace {

constexpr double kDefaultSizeLimit = 1500;
constexpr double kSmallestSizeLimit = 500;

// The next value: the first line that is not completely empty, upper-cased
// and trimmed. A line of blanks is a value, the empty one.
std::string read_value(common::LineReader& lines) {
  std::string line;
  do {
    lines.read_line(line);  // past the end: execution error 62
  } while (line.empty());
  return std::string(common::trim_blanks(common::to_upper_ascii(line)));
}

}  // namespace

Config read_config(common::FileSystem& files) {
  const auto lines = common::open_lines(files, kConfigName);
  Config config;
  config.bbs_call = read_value(*lines);
  config.reply_from = read_value(*lines);
  config.data_dir = read_value(*lines);
  config.lookup_path = read_value(*lines);
  config.base_size_limit = common::parse_number(read_value(*lines));
  config.default_split_size = common::parse_number(read_value(*lines));
  if (config.base_size_limit == 0) config.base_size_limit = kDefaultSizeLimit;
  if (config.base_size_limit < kSmallestSizeLimit) config.base_size_limit = kSmallestSizeLimit;
  return config;
}

}  // namespace drovik
