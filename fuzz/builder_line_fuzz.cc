// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The builder's line normalising and its distribution pass, on any
// HLOOKUP.KX (the whole input). A normalised line is a 12-column call-sign
// field without "." and without a blank before its padding, the address
// from the "." up to the blank that ends it, and that blank; a line of a
// call sign and an address is always usable. The record made of it reads
// back, by the request server's reading rules, with that address and, when
// the line holds no brace, its place data. The batch files must hold
// exactly the usable lines that the distribution rules file, each in the
// batch of its first character, in input order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_text.h"
#include "common/lookup_record.h"
#include "common/testing/fake_platform.h"
#include "common/testing/map_environment.h"
#include "common/testing/memory_file_system.h"
#include "common/text_lines.h"
#include "corvane/batches.h"
#include "corvane/builder_platform.h"
#include "corvane/work_files.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kPlace = "BOSTON MA 02134";

class NoShell final : public common::Shell {
 public:
  int run(const std::string&) override { return 1; }
};

bool is_letter_or_digit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A call sign of 1 to 12 letters and digits, ".", and no blank after it.
bool is_plain_station_line(std::string_view line) {
  const std::size_t dot = line.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot > 12) return false;
  for (std::size_t i = 0; i < dot; ++i) {
    if (!is_letter_or_digit(line[i])) return false;
  }
  return line.find(' ') == std::string_view::npos;
}

void check_normalised(std::string_view line, const corvane::NormalisedLine& n) {
  const std::string& text = n.text;
  FUZZ_CHECK(text.size() >= 14 && text[12] == '.' && text.back() == ' ');
  FUZZ_CHECK(!fuzz::has_line_end(text));
  const std::string_view call_field = std::string_view(text).substr(0, 12);
  const std::string_view call = common::trim_trailing_blanks(call_field);
  FUZZ_CHECK(!call.empty() && call.find(' ') == std::string_view::npos);
  FUZZ_CHECK(call.find('.') == std::string_view::npos);
  FUZZ_CHECK(line.find(call) != std::string_view::npos);
  const std::string_view address = std::string_view(text).substr(12, text.size() - 13);
  FUZZ_CHECK(address.find(' ') == std::string_view::npos);
  FUZZ_CHECK(line.find(address) != std::string_view::npos);
  FUZZ_CHECK(n.first_code >= '0');
  FUZZ_CHECK(n.first_code == common::byte_value(common::to_upper_ascii(text.substr(0, 1))[0]));

  // The record as the request server reads it.
  const std::string expected_part = std::string(address) + ".";
  FUZZ_CHECK(common::hierarchical_part(text) == expected_part);
  const std::string record = common::complete_lookup_record(text, "", "260101");
  FUZZ_CHECK(common::hierarchical_part(record) == expected_part);
  FUZZ_CHECK(common::is_listable(record) == (common::byte_value(text[0]) > '9'));
  const std::string placed = common::complete_lookup_record(text, kPlace, "260101");
  FUZZ_CHECK(common::hierarchical_part(placed) == expected_part);
  if (text.find_first_of("{}") == std::string::npos) {
    const std::optional<std::string_view> window = common::place_window(placed);
    FUZZ_CHECK(window && window->starts_with(std::string(kPlace) + " "));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_bytes(data, size);
  std::array<std::string, corvane::kBatchCount> expected_batches;
  std::uint64_t usable = 0;
  std::string previous;
  for (const fuzz::Line& line : fuzz::lines_of(input)) {
    const std::optional<corvane::NormalisedLine> n = corvane::normalise_line(line.text);
    if (is_plain_station_line(line.text)) FUZZ_CHECK(n.has_value());
    if (!n) continue;
    check_normalised(line.text, *n);
    ++usable;
    if (n->text.compare(0, 7, previous, 0, 7) == 0 && !previous.empty()) continue;
    previous = n->text;
    if (const std::size_t batch = corvane::batch_of(n->first_code)) {
      expected_batches[batch - 1] += n->text + "\r\n";
    }
  }

  common::testing::MemoryFileSystem files;
  files.read_chunk = 1 + size % 9;
  files.files[corvane::kInputName] = std::string(input);
  common::testing::FakeConsole console;
  common::testing::FixedClock clock;
  common::testing::AbsentService service;
  const common::testing::MapEnvironment env;
  NoShell shell;
  corvane::Platform platform{files, console, clock, service, env, shell};
  const auto reader = common::open_lines(files, corvane::kInputName);
  FUZZ_CHECK(corvane::distribute_lines(platform, *reader) == usable);
  FUZZ_CHECK(console.lines.size() == usable);
  for (std::size_t batch = 1; batch <= corvane::kBatchCount; ++batch) {
    FUZZ_CHECK(files.files[corvane::batch_file_name(batch)] == expected_batches[batch - 1]);
  }
  FUZZ_CHECK(files.files.size() == 1 + corvane::kBatchCount);
  return 0;
}
