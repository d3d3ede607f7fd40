// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// DROVIK.CFG on any bytes (the whole input), from a file system in memory
// that hands the file out a few bytes a read. The six values must be the
// first six lines that are not empty, each upper-cased and trimmed, with
// the size limit's default and floor applied; fewer than six such lines
// throw execution error 62 and nothing else. No value holds a line end, a
// lower-case letter or an outer blank.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_text.h"
#include "common/execution_error.h"
#include "common/numbers.h"
#include "common/testing/memory_file_system.h"
#include "drovik/config.h"
#include "fuzz_support.h"

namespace {

void check_value(const std::string& value, std::string_view line) {
  FUZZ_CHECK(value == common::trim_blanks(common::to_upper_ascii(line)));
  FUZZ_CHECK(!fuzz::has_line_end(value));
  FUZZ_CHECK(value == common::to_upper_ascii(value));
  FUZZ_CHECK(value == common::trim_blanks(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_bytes(data, size);
  std::vector<std::string_view> values;
  for (const fuzz::Line& line : fuzz::lines_of(input)) {
    if (!line.text.empty()) values.push_back(line.text);
  }

  common::testing::MemoryFileSystem files;
  files.files[drovik::kConfigName] = std::string(input);
  files.read_chunk = 1 + size % 5;
  drovik::Config config;
  try {
    config = drovik::read_config(files);
  } catch (const common::ExecutionError& error) {
    FUZZ_CHECK(error.code() == common::kInputPastEnd);
    FUZZ_CHECK(values.size() < 6);
    return 0;
  }
  FUZZ_CHECK(values.size() >= 6);
  check_value(config.bbs_call, values[0]);
  check_value(config.reply_from, values[1]);
  check_value(config.data_dir, values[2]);
  check_value(config.lookup_path, values[3]);

  const std::string upper_limit = common::to_upper_ascii(values[4]);
  double limit = common::parse_number(common::trim_blanks(upper_limit));
  if (limit == 0) limit = 1500;
  if (limit < 500) limit = 500;
  FUZZ_CHECK(config.base_size_limit == limit);
  FUZZ_CHECK(config.base_size_limit >= 500 && std::isfinite(config.base_size_limit));
  const std::string upper_split = common::to_upper_ascii(values[5]);
  FUZZ_CHECK(config.default_split_size == common::parse_number(common::trim_blanks(upper_split)));
  FUZZ_CHECK(std::isfinite(config.default_split_size));
  return 0;
}
