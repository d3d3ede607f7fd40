// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// ROTATE.TRL on any bytes (the whole input; an empty input stands for a
// missing file), rotated three times in a row in a file system in memory
// that hands the file out a few bytes a read. Each trailer line and each
// rewrite of the counter must be those a plain reading of
// trailer_rotation.h gives: the file keeps its length and its line ends,
// only the counter line's bytes change, the chosen line is a line of the
// file and no trailer line holds a line end but the one before the banner.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_text.h"
#include "common/numbers.h"
#include "common/testing/memory_file_system.h"
#include "drovik/trailer_rotation.h"
#include "fuzz_support.h"

namespace {

constexpr const char* kDataDir = "DATA/";
constexpr const char* kName = "DATA/ROTATE.TRL";
constexpr const char* kBanner = "Drovik banner";

// The trailer line for `file`, and `file` as the rotation leaves it.
std::string expected_rotation(std::string& file) {
  const std::vector<fuzz::Line> lines = fuzz::lines_of(file);
  if (lines.size() < 2) return kBanner;
  const std::string_view counter_line = lines[0].text;
  double target = common::parse_number(counter_line);
  if (target < 1) target = 2;
  std::string chosen;
  double line_count = 1;
  for (std::size_t i = 1;; ++i) {
    line_count += 1;
    if (!lines[i].text.empty()) chosen = std::string(lines[i].text);
    if (i + 1 == lines.size()) {
      target = 1;
      break;
    }
    if (line_count >= target) break;
  }
  std::string counter = common::format_number(target + 1);
  if (counter.size() <= counter_line.size()) {
    counter.resize(counter_line.size(), ' ');
    file.replace(0, counter.size(), counter);
  }
  return chosen + "\r\n" + kBanner;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_bytes(data, size);
  common::testing::MemoryFileSystem files;
  files.read_chunk = 1 + size % 6;
  if (!input.empty()) files.files[kName] = std::string(input);
  std::string model(input);

  for (int round = 0; round < 3; ++round) {
    const std::string line = drovik::rotate_trailer(files, kDataDir, kBanner);
    if (input.empty()) {
      FUZZ_CHECK(line == kBanner);
      FUZZ_CHECK(files.files.empty());
      continue;
    }
    const std::vector<fuzz::Line> before = fuzz::lines_of(model);
    const std::string expected = expected_rotation(model);
    FUZZ_CHECK(line == expected);
    FUZZ_CHECK(files.files.size() == 1 && files.files[kName] == model);
    FUZZ_CHECK(model.size() == input.size());
    const std::vector<fuzz::Line> after = fuzz::lines_of(model);
    FUZZ_CHECK(after.size() == before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      FUZZ_CHECK(after[i].offset == before[i].offset && after[i].length == before[i].length);
      if (i > 0) FUZZ_CHECK(after[i].text == before[i].text);
    }
    if (line != kBanner) {
      const std::size_t tail = std::string_view(kBanner).size() + 2;
      FUZZ_CHECK(!fuzz::has_line_end(std::string_view(line).substr(0, line.size() - tail)));
    }
  }
  return 0;
}
