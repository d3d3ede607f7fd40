// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The lookup file's reading rules and the search over it. The input is two
// control bytes, a request subject up to the first LF, and the lookup file.
// The first control byte picks the read size of the file (bits 0-2), after
// how many records the caller ends the scan (bits 3-5, 0 never) and a long
// filler line put before the file (bits 6-7: none, ended by LF, not ended so
// that it runs into the first line, ended by CR); the second its length,
// around the 64 KiB line limit, the scan's 128 KiB blocks and 1 MiB, so
// that block ends fall anywhere in the fuzzed bytes.
//
// Each line is checked against the three reading rules as lookup_record.h
// words them, and the scan must hand over exactly the records a plain pass
// over the lines accepts, in order, as whole lines without their outer
// blanks, and return the same record number, on the widest instructions
// and on the baseline ones alike.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_text.h"
#include "common/lookup_record.h"
#include "common/testing/memory_file.h"
#include "common/text_lines.h"
#include "drovik/lookup_scan.h"
#include "drovik/subject_words.h"
#include "fuzz_support.h"

namespace {

constexpr std::array<std::size_t, 8> kChunks = {
    common::testing::MemoryFile::kNoLimit, 1, 2, 3, 5, 16, 4093, std::size_t{1} << 16};
// Read sizes for a file with a filler line: reads of a few bytes would make
// each run take too long.
constexpr std::array<std::size_t, 8> kFillerChunks = {common::testing::MemoryFile::kNoLimit,
                                                      4093,
                                                      7777,
                                                      std::size_t{1} << 16,
                                                      (std::size_t{1} << 16) + 1,
                                                      333333,
                                                      (std::size_t{1} << 20) - 1,
                                                      (std::size_t{1} << 20) + 1};
constexpr std::array<std::size_t, 8> kFillerBases = {common::kMaxLineLength,
                                                     common::kMaxLineLength + 8,
                                                     std::size_t{1} << 20,
                                                     (std::size_t{1} << 20) + 8,
                                                     std::size_t{2} << 20,
                                                     (std::size_t{1} << 20) - (1 << 16),
                                                     4096,
                                                     std::size_t{1} << 17};

void check_rules(std::string_view line) {
  const std::size_t dot = line.find('.');
  const std::optional<std::string> part = common::hierarchical_part(line);
  FUZZ_CHECK(part.has_value() == (dot != std::string_view::npos));
  if (part) {
    FUZZ_CHECK(part->size() >= 2 && part->front() == '.' && part->back() == '.');
    FUZZ_CHECK(part->find(' ') == std::string::npos);
    const std::string_view address = std::string_view(*part).substr(0, part->size() - 1);
    FUZZ_CHECK(line.substr(dot, address.size()) == address);
    FUZZ_CHECK(dot + address.size() == line.size() || line[dot + address.size()] == ' ');
  }
  const std::optional<std::string_view> window = common::place_window(line);
  const std::size_t open = line.find('{');
  const bool braces = open != std::string_view::npos && line.find('}', open + 1) != line.npos;
  FUZZ_CHECK(window.has_value() == braces);
  if (window && !window->empty()) {
    FUZZ_CHECK(window->data() == line.data() + open + 2);
    FUZZ_CHECK(window->size() <= line.find('}', open + 1) - open);
    FUZZ_CHECK(window->data() + window->size() <= line.data() + line.size());
  }
  const std::string_view trimmed = common::trim_blanks(line);
  FUZZ_CHECK(
      common::is_listable(line) ==
      (!trimmed.empty() && common::byte_value(trimmed.front()) > '9' && trimmed.back() != '.'));
}

bool accepts(const drovik::SearchRequest& request, std::string_view line) {
  if (request.type == 'H') {
    const std::optional<std::string> part = common::hierarchical_part(line);
    if (!part || part->find(request.key) == std::string::npos) return false;
  } else {
    const std::optional<std::string_view> window = common::place_window(line);
    if (!window || window->empty() || window->find(request.key) == std::string_view::npos) {
      return false;
    }
    if (request.type == 'C' && !window->starts_with(request.key)) return false;
  }
  return common::is_listable(line);
}

// The request the subject makes, or one of the four types with the subject
// itself as the key, so that any bytes are searched for.
drovik::SearchRequest request_of(std::string_view subject) {
  std::array<std::string, 7> words;
  drovik::split_subject(subject, words);
  if (const std::optional<drovik::SearchRequest> request = drovik::parse_search_request(words)) {
    return *request;
  }
  drovik::SearchRequest request;
  request.type = "HCSZ"[subject.empty() ? 0 : common::byte_value(subject.back()) % 4];
  request.key = std::string(subject);
  return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned control = data[0];
  const unsigned length_byte = data[1];
  std::string_view rest = fuzz::as_bytes(data + 2, size - 2);
  const std::size_t lf = rest.find('\n');
  if (lf == std::string_view::npos) return 0;
  const drovik::SearchRequest request = request_of(rest.substr(0, lf));
  rest.remove_prefix(lf + 1);

  std::string file;
  const unsigned filler = control >> 6;
  if (filler != 0) {
    file.assign(kFillerBases[length_byte >> 5] - (length_byte & 31), 'X');
    if (filler == 1) file += '\n';
    if (filler == 3) file += '\r';
  }
  file.append(rest);
  const std::size_t stop_after = (control >> 3) & 7;

  // The plain pass.
  std::vector<std::string_view> expected;
  double expected_number = 0;
  const std::vector<fuzz::Line> lines = fuzz::lines_of(file);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    check_rules(lines[i].text);
    const auto number = static_cast<double>(i + 1);
    expected_number = number;
    if (number < request.start_number || lines[i].length > common::kMaxLineLength) continue;
    if (!accepts(request, lines[i].text)) continue;
    expected.push_back(common::trim_blanks(lines[i].text));
    if (expected.size() == stop_after) break;
  }

  for (const drovik::SearchInstructions instructions :
       {drovik::SearchInstructions::kWidest, drovik::SearchInstructions::kBaseline}) {
    common::testing::MemoryFile memory(file, (filler != 0 ? kFillerChunks : kChunks)[control & 7]);
    std::size_t count = 0;
    const double number = static_cast<double>(drovik::scan_lookup_file(
        memory, request,
        [&](std::string_view record) {
          FUZZ_CHECK(count < expected.size());
          FUZZ_CHECK(record == expected[count]);
          ++count;
          return count == stop_after;
        },
        instructions));
    FUZZ_CHECK(count == expected.size());
    FUZZ_CHECK(number == expected_number);
  }
  return 0;
}
