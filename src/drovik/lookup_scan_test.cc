// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the search request and the lookup scan: the request forms users
// send, the records each of them lists, line ends of every kind, and a model
// check of the block scan against a plain line-by-line reading of random
// lookup files.

#include "drovik/lookup_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

#include "common/byte_text.h"
#include "common/execution_error.h"
#include "common/lookup_record.h"
#include "common/testing/memory_file.h"
#include "common/text_lines.h"
#include "drovik/subject_words.h"

namespace drovik {
namespace {

constexpr std::size_t kNoStop = common::testing::MemoryFile::kNoLimit;
using common::testing::MemoryFile;

struct ScanResult {
  std::vector<std::string> records;
  std::uint64_t last_record = 0;
  bool operator==(const ScanResult&) const = default;
};

ScanResult scan(std::string bytes, const SearchRequest& request, std::size_t stop_after = kNoStop,
                std::size_t chunk = kNoStop,
                SearchInstructions instructions = SearchInstructions::kWidest) {
  MemoryFile file(std::move(bytes), chunk);
  ScanResult result;
  result.last_record = scan_lookup_file(
      file, request,
      [&](std::string_view record) {
        result.records.emplace_back(record);
        return result.records.size() == stop_after;
      },
      instructions);
  return result;
}

// The search read line by line, step by step, as a user would explain it.
ScanResult model_scan(std::string bytes, const SearchRequest& request, std::size_t stop_after) {
  common::LineReader lines(std::make_unique<MemoryFile>(bytes), "HLOOKUP.YP");
  ScanResult result;
  for (std::string line; !lines.at_end();) {
    const std::uint64_t start = lines.position();
    lines.read_line(line);
    if (static_cast<double>(++result.last_record) < request.start_number) continue;
    // A line past the longest a record may be is never listed.
    std::string_view whole(bytes.data() + start, lines.position() - start);
    while (!whole.empty() && (whole.back() == '\n' || whole.back() == '\r')) whole.remove_suffix(1);
    if (whole.size() > common::kMaxLineLength) continue;
    std::optional<std::string> text = common::hierarchical_part(line);
    if (request.type != 'H') {
      const std::optional<std::string_view> window = common::place_window(line);
      text = window ? std::optional<std::string>(*window) : std::nullopt;
    }
    if (!text || text->empty() || text->find(request.key) == std::string::npos) continue;
    if (request.type == 'C' && !text->starts_with(request.key)) continue;
    if (!common::is_listable(line)) continue;
    result.records.emplace_back(common::trim_blanks(line));
    if (result.records.size() == stop_after) break;
  }
  return result;
}

// The bytes with those outside 20h to 7Eh written as \xNN, for messages.
std::string escaped(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const unsigned b = common::byte_value(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
    }
  }
  return out;
}

void PrintTo(const ScanResult& result, std::ostream* os) {
  *os << "last record " << result.last_record << ", records:";
  for (const std::string& record : result.records) *os << "\n  " << escaped(record);
}

std::optional<SearchRequest> parse(std::string_view subject) {
  std::array<std::string, 7> words;
  split_subject(subject, words);
  return parse_search_request(words);
}

std::string lines_of(const std::vector<std::string>& lines, std::string_view end = "\r\n") {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + std::string(end);
  return bytes;
}

// ---------------------------------------------------------------------------
// Request forms

struct ParseCase {
  std::string_view subject;
  std::optional<SearchRequest> expected;
};

TEST(ParseSearchRequest, ReadsTypeKeyAndStartNumber) {
  const ParseCase cases[] = {
      {"H NY", SearchRequest{0, 'H', ".NY."}},
      {"H .NY.", SearchRequest{0, 'H', ".NY."}},
      {"H .NY", SearchRequest{0, 'H', ".NY."}},
      {"H NY.", SearchRequest{0, 'H', ".NY."}},
      {"H", SearchRequest{0, 'H', "."}},
      {"H .", SearchRequest{0, 'H', "."}},
      {"HIER #NYC", SearchRequest{0, 'H', ".#NYC."}},
      {"HELLO", SearchRequest{0, 'H', "."}},
      {"C NEW YORK", SearchRequest{0, 'C', "NEW YORK"}},
      {"CITY NEW YORK MILLS EAST END", SearchRequest{0, 'C', "NEW YORK MILLS EAST"}},
      {"C", SearchRequest{0, 'C', ""}},
      {"S MASS", SearchRequest{0, 'S', " MA "}},
      {"STATE M", SearchRequest{0, 'S', " M "}},
      {"S", SearchRequest{0, 'S', "  "}},
      {"Z 02134", SearchRequest{0, 'Z', " 02134 "}},
      {"ZIP", SearchRequest{0, 'Z', "  "}},
      {"5 H NY", SearchRequest{5, 'H', ".NY."}},
      {"+5 H NY", SearchRequest{5, 'H', ".NY."}},
      {"2.5 S MA", SearchRequest{2.5, 'S', " MA "}},
      {"1E2 Z 02134", SearchRequest{100, 'Z', " 02134 "}},
      // With a start number the key has one word fewer: six words reach the search.
      {"5 C A B C D E", SearchRequest{5, 'C', "A B C D"}},
      {"0 H NY", std::nullopt},
      {"-5 H NY", std::nullopt},
      {"5", std::nullopt},
      {"", std::nullopt},
      {"X NY", std::nullopt},
      {"h NY", std::nullopt},
      {"5H NY", std::nullopt},
      {"9 9 H NY", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(parse(c.subject), c.expected) << c.subject;
  }
}

// ---------------------------------------------------------------------------
// Records listed

// Record numbers in the comments.
const std::vector<std::string> kDirectory = {
    /* 1 */ "N0CALL      .N0BOARD.#REG.NY.USA.NA  { NEW YORK NY 10001 } 940315",
    /* 2 */ "W1AW        .N0BOARD.#NYC.NJ.USA.NA  { NEWARK NJ 07101 } 940315",
    /* 3 */ "K1ABC       .K1BBS.#EMA.MA.USA.NA  { BOSTON MA 02134 } 940315",
    /* 4 */ "K2XYZ       .K2BBS.#WNY.NY.USA.NA  { NEW YORK MILLS NY 13417 } 940315",
    /* 5 */ "",
    /* 6 */ "  N2AAA       .N2BBS.NY.USA.NA  { ALBANY NY NEW YORK 12201 } 940315  ",
    /* 7 */ "1ABC        .N0BOARD.#REG.NY.USA.NA  { NEW YORK NY 10001 } 940315",
    /* 8 */ "K3DEF       .K3BBS.#REG.NY.USA.NA  { NEW YORK NY 10002 } 940315.",
    /* 9 */ "K4GHI       .K4BBS.#SFL.FL.USA.NA  { MIAMI FL 33101  940315",
    /* 10 */ "K5JKL       .K5BBS.#STX.TX.USA.NA  940315",
    /* 11 */ "VE3XYZ      .VE3BBS.#TOR.ON.CAN.NA  { TORONTO ON M5V 3L9 } 940315",
    /* 12 */ "K9VWX       .K9BBS.OR.USA.NA  { SALEM OR  } 940315",
    /* 13 */ "K8STU       .K8BBS.OR.USA.NA  {}",
    /* 14 */ "K6MNO       .K6BBS.MA.USA.NA  { NEWBURY MA 01951 } 940315",
    /* 15 */ "NOADDRESS   { QUINCY MA 02169 } 940315",
};

struct ListCase {
  std::string_view subject;
  std::vector<int> listed;  // record numbers
};

TEST(ScanLookupFile, ListsTheRecordsEachRequestAsksFor) {
  const ListCase cases[] = {
      {"H NY", {1, 4, 6}},
      {"H .NY.", {1, 4, 6}},
      {"H #NYC", {2}},
      {"H USA.NA", {1, 2, 3, 4, 6, 9, 10, 12, 13, 14}},  // NA meets the appended point
      {"H CAN", {11}},
      {"H", {1, 2, 3, 4, 6, 9, 10, 11, 12, 13, 14}},
      {"H K1BBS.#EMA", {3}},
      {"C NEW YORK", {1, 4}},
      {"C NEW", {1, 2, 4, 14}},
      {"C ALBANY", {6}},
      {"C YORK", {}},                          // contained, but not at the start
      {"C", {1, 2, 3, 4, 6, 11, 12, 14, 15}},  // an empty window holds nothing
      {"S MASS", {3, 14, 15}},
      {"S NY", {1, 4, 6}},
      {"S", {12}},  // two blanks: the postal code is missing
      {"Z 02134", {3}},
      {"Z 13417", {4}},
      {"Z 33101", {}},  // no "}" closes the place section
      {"S FL", {}},
      {"5 H NY", {6}},
      {"4 H NY", {4, 6}},
      {"2 H #NYC", {2}},
      {"2.5 H #NYC", {}},
      {"2.5 H USA.NA", {3, 4, 6, 9, 10, 12, 13, 14}},
      {"99 H NY", {}},
  };
  const std::string bytes = lines_of(kDirectory);
  for (const ListCase& c : cases) {
    const std::optional<SearchRequest> request = parse(c.subject);
    ASSERT_TRUE(request) << c.subject;
    std::vector<std::string> expected;
    for (int n : c.listed) expected.emplace_back(common::trim_blanks(kDirectory[n - 1]));
    const ScanResult result = scan(bytes, *request);
    EXPECT_EQ(result.records, expected) << c.subject;
    EXPECT_EQ(result.last_record, 15) << c.subject;
  }
}

TEST(ScanLookupFile, StopsAtTheRecordTheCallerStopsAt) {
  const std::string bytes = lines_of(kDirectory);
  const ScanResult result = scan(bytes, *parse("H NY"), 2);
  EXPECT_EQ(result.records.size(), 2u);
  EXPECT_EQ(result.last_record, 4);
  // A continuation from there lists the stopping record again.
  EXPECT_EQ(scan(bytes, *parse("4 H NY")).records.front(), result.records.back());
}

struct LineEndCase {
  std::string_view bytes;
  double records;
};

TEST(ScanLookupFile, CountsEveryLineWhateverItsLineEnd) {
  using namespace std::literals;
  const LineEndCase cases[] = {
      {""sv, 0},           {"\r\n"sv, 1},        {"\n\n"sv, 2},   {"\r\r"sv, 2},
      {"\r"sv, 1},         {"x"sv, 1},           {"x\r\ny"sv, 2}, {"a\r\nb\nc\rd"sv, 4},
      {"\n\r"sv, 2},       {"\r\n\r"sv, 2},      {"\r\r\n"sv, 2}, {"a\rb\r\nc\n\r\nd\r"sv, 5},
      {"\x1A\r\n\0"sv, 2}, {"{ NY }\r\n{"sv, 2},
  };
  const SearchRequest request{0, 'S', " NONE "};
  for (const LineEndCase& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, kNoStop}) {
      EXPECT_EQ(scan(std::string(c.bytes), request, kNoStop, chunk).last_record, c.records)
          << escaped(c.bytes) << " chunk " << chunk;
    }
  }
}

TEST(ScanLookupFile, ListsRecordsWithTheirOwnBytes) {
  // Bytes of 80h and above are ordinary characters; tabs are no blanks.
  const std::string bytes =
      "\xC4K1ABC      .K1BBS.MA.USA.NA  { \xC4STON MA 02134 } 940315\t\r"
      " K2ABC       .K2BBS.MA.USA.NA  { \xC4STON MA 02135 } 940315  \n";
  const ScanResult result = scan(bytes, SearchRequest{0, 'C', "\xC4STON"});
  EXPECT_EQ(result.records, (std::vector<std::string>{
                                "\xC4K1ABC      .K1BBS.MA.USA.NA  { \xC4STON MA 02134 } 940315\t",
                                "K2ABC       .K2BBS.MA.USA.NA  { \xC4STON MA 02135 } 940315"}));
}

// The record of `length` bytes that an S MA search lists, if it may.
std::string record_of_length(std::size_t length) {
  const std::string start = "K1LONG      .K1BBS.MA.USA.NA  { ";
  const std::string end = " MA 02134 } 940315";
  return start + std::string(length - start.size() - end.size(), 'X') + end;
}

TEST(ScanLookupFile, LinesPastTheLongestRecordCountButAreNeverListed) {
  const std::string at_limit = record_of_length(common::kMaxLineLength);
  for (const std::size_t length :
       {common::kMaxLineLength + 1, kLookupBlockSize - 1, kLookupBlockSize, kLookupBlockSize + 1,
        std::size_t{1} << 20, std::size_t{3} << 20}) {
    for (const std::string_view end : {"\r\n", "\n", "\r"}) {
      const std::string bytes = lines_of(
          {"K0A .A.MA { A MA 1 } 1", record_of_length(length), at_limit, "K2B .B.MA { B MA 2 } 2"},
          end);
      const ScanResult result = scan(bytes, SearchRequest{0, 'S', " MA "});
      ASSERT_EQ(result.records.size(), 3u) << length;
      EXPECT_EQ(result.records[1], at_limit) << length;
      EXPECT_EQ(result.last_record, 4) << length;
      EXPECT_EQ(scan(bytes, SearchRequest{0, 'S', " MA "}, 2).last_record, 3) << length;
    }
  }
}

TEST(ScanLookupFile, FileWithoutLineEndIsOneRecordNeverListed) {
  for (const std::size_t length : {kLookupBlockSize - 23, kLookupBlockSize, std::size_t{1} << 20,
                                   (std::size_t{5} << 20) + 7}) {
    const std::string bytes = "K1A .A.MA { A MA 1 } 1" + std::string(length, '\0');
    const ScanResult result = scan(bytes, SearchRequest{0, 'S', " MA "});
    EXPECT_TRUE(result.records.empty()) << length;
    EXPECT_EQ(result.last_record, 1) << length;
  }
}

// A scan keeps its block buffer for the next one; a scan started while
// another runs (from its sink) must read into a buffer of its own. Long
// files make both scans read several blocks, so shared bytes would show.
TEST(ScanLookupFile, ScanInsideAnotherScanKeepsBothApart) {
  std::vector<std::string> outer_lines;
  std::vector<std::string> inner_lines;
  for (int i = 0; i < 9000; ++i) {
    const std::string n = std::to_string(100000 + i);
    outer_lines.push_back("K" + n + " .OUT.MA.USA.NA  { BOSTON MA " + n + " } 940315");
    inner_lines.push_back("W" + n + " .IN.NY.USA.NA  { ALBANY NY " + n + " } 940315");
  }
  const std::string outer_bytes = lines_of(outer_lines);
  const std::string inner_bytes = lines_of(inner_lines);
  ASSERT_GT(outer_bytes.size(), 2 * kLookupBlockSize);
  const ScanResult inner_alone = scan(inner_bytes, SearchRequest{0, 'S', " NY "});
  const ScanResult outer_alone = scan(outer_bytes, SearchRequest{0, 'S', " MA "});
  ASSERT_EQ(outer_alone.records.size(), outer_lines.size());

  MemoryFile file(outer_bytes, 4093);
  ScanResult outer;
  std::size_t inner_scans = 0;
  outer.last_record =
      scan_lookup_file(file, SearchRequest{0, 'S', " MA "}, [&](std::string_view record) {
        outer.records.emplace_back(record);
        if (outer.records.size() % 3000 == 1) {
          EXPECT_EQ(scan(inner_bytes, SearchRequest{0, 'S', " NY "}), inner_alone);
          ++inner_scans;
        }
        return false;
      });
  EXPECT_EQ(inner_scans, 3u);
  EXPECT_EQ(outer, outer_alone);
  // And after both, a scan of the short directory on the kept buffer.
  EXPECT_EQ(scan(lines_of(kDirectory), SearchRequest{0, 'S', " NY "}).last_record,
            kDirectory.size());
}

TEST(ScanLookupFile, PassesReadFailuresOn) {
  MemoryFile file(lines_of(kDirectory), 100);
  file.fail_after(250, common::kPermissionDenied);
  try {
    scan_lookup_file(file, SearchRequest{0, 'H', "."}, [](std::string_view) { return false; });
    FAIL() << "no error";
  } catch (const common::ExecutionError& e) {
    EXPECT_EQ(e.code(), common::kPermissionDenied);
  }
}

// ---------------------------------------------------------------------------
// Model check: the block scan against the line-by-line reading

class RandomDirectory {
 public:
  explicit RandomDirectory(unsigned seed) : rng_(seed) {}

  std::string file(bool with_long_line) {
    std::string bytes;
    const int lines = pick(0, 60);
    const int long_at = with_long_line ? pick(0, lines) : -1;
    for (int i = 0; i < lines; ++i) {
      bytes += i == long_at ? long_line() : line();
      bytes += kLineEnds[pick(0, 2)];
    }
    if (pick(0, 2) == 0) bytes += line();  // no line end after the last line
    return bytes;
  }

  // With `parsed`, only a request the subject parser makes.
  SearchRequest request(bool parsed = false) {
    SearchRequest request;
    request.type = "HCSZ"[pick(0, 3)];
    if (!parsed && pick(0, 1) == 0) {
      request.key = kKeys[pick(0, std::size(kKeys) - 1)];
    } else {
      std::array<std::string, 7> words;
      split_subject(std::string(1, request.type) + " " + kKeys[pick(0, std::size(kKeys) - 1)],
                    words);
      request = *parse_search_request(words);
    }
    const int start = pick(0, 4);
    if (start == 1) request.start_number = pick(1, 70);
    if (start == 2) request.start_number = pick(1, 70) + 0.5;
    return request;
  }

  std::size_t stop_after() {
    return pick(0, 1) == 0 ? kNoStop : static_cast<std::size_t>(pick(1, 4));
  }
  // Reads of a few bytes move the block ends everywhere; on a long line they
  // would only make the test slow.
  std::size_t chunk(bool with_long_line) {
    static constexpr std::size_t kChunks[] = {1, 3, 64, 4093, kNoStop};
    return kChunks[pick(with_long_line ? 3 : 0, std::size(kChunks) - 1)];
  }

 private:
  static constexpr const char* kLineEnds[] = {"\r\n", "\n", "\r"};
  static constexpr const char* kPieces[] = {
      "N0CALL", "K1ABC", "1ABC", ".", ".NY", ".NY.", "#NYC",   "NY",   ".MA",   "MA",
      "NEW",    "YORK",  "{",    "}", "{ ",  " } ",  " ",      "  ",   "02134", "\x80",
      "\xFF",   "\t",    "!",    "9", ":",   "NA",   ".N0BBS", ".USA", "\x01",  "}."};
  static constexpr const char* kKeys[] = {
      "",       ".",       "NY",   ".NY.",  "#NYC", "MA",   " MA ", "NEW", "NEW YORK",
      "02134",  " 02134 ", "\x80", "  ",    "{",    "}",    ".NY",  "NY.", "A\nB",
      "N0CALL", "NA.",     "} ",   ".USA.", " ",    "MA }", "\xFF"};

  std::string line() {
    if (pick(0, 4) == 0) {
      return common::format_lookup_record(piece(), piece() + piece() + piece(),
                                          pick(0, 1) ? "" : piece() + " " + piece() + " " + piece(),
                                          "940315");
    }
    std::string text;
    for (int n = pick(0, 14); n > 0; --n) text += piece();
    return text;
  }

  std::string long_line() {
    std::string text = line() + " { NEW YORK MA ";
    // Far past a block, about a block, or about the longest line a record
    // may be.
    const int kind = pick(0, 2);
    const std::size_t length = kind == 0   ? (std::size_t{1} << 20) + pick(0, 4096)
                               : kind == 1 ? kLookupBlockSize - 2048 + pick(0, 4096)
                                           : common::kMaxLineLength - 100 + pick(0, 100);
    text.append(length, pick(0, 1) ? 'X' : '.');
    return text + " 02134 } .NY.MA " + line();
  }

  std::string piece() { return kPieces[pick(0, std::size(kPieces) - 1)]; }

  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  int pick(int low, std::size_t high) { return pick(low, static_cast<int>(high)); }

  std::mt19937 rng_;
};

// The scan on `instructions` against the model on 300 random directories,
// 20 requests each.
void expect_scan_agrees_with_model(SearchInstructions instructions) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    RandomDirectory random(seed);
    const bool with_long_line = seed % 60 == 0;
    const std::string bytes = random.file(with_long_line);
    for (int i = 0; i < 20; ++i) {
      const SearchRequest request = random.request();
      const std::size_t stop_after = random.stop_after();
      const std::size_t chunk = random.chunk(with_long_line);
      ASSERT_EQ(scan(bytes, request, stop_after, chunk, instructions),
                model_scan(bytes, request, stop_after))
          << "seed " << seed << " request " << i << " type " << request.type << " key '"
          << escaped(request.key) << "' start " << request.start_number << " stop " << stop_after
          << " chunk " << chunk;
    }
  }
}

// Twenty requests in one reading of each of 600 random directories: every
// one gets what the model gives it alone, records and the number it ends at.
// Every other directory asks only keys of three bytes or more past their
// first, which the scan turns away by their bytes before any lookup.
TEST(ScanLookupFileForAll, EachRequestAgreesWithALineByLineReading) {
  for (unsigned seed = 1; seed <= 600; ++seed) {
    RandomDirectory random(seed);
    const bool with_long_line = seed % 60 == 0;
    const bool long_keys = seed % 2 == 0;
    const std::string bytes = random.file(with_long_line);
    std::vector<SearchRequest> requests;
    std::vector<std::size_t> stops;
    while (requests.size() < 20) {
      SearchRequest request = random.request(true);
      if (long_keys && request.key.size() < 4) continue;
      requests.push_back(std::move(request));
      stops.push_back(random.stop_after());
    }
    // The same request twice, as two senders may ask it.
    requests.push_back(requests.front());
    stops.push_back(kNoStop);
    std::vector<ScanResult> results(requests.size());
    std::vector<bool> ended(requests.size(), false);
    MemoryFile file(bytes, random.chunk(with_long_line));
    const std::uint64_t records = scan_lookup_file_for_all(
        file, requests, [&](std::size_t index, std::string_view record, std::uint64_t number) {
          EXPECT_FALSE(ended[index]) << "a record after the end, request " << index;
          results[index].records.emplace_back(record);
          if (results[index].records.size() != stops[index]) return false;
          results[index].last_record = number;
          ended[index] = true;
          return true;
        });
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (!ended[i]) results[i].last_record = records;
      ASSERT_EQ(results[i], model_scan(bytes, requests[i], stops[i]))
          << "seed " << seed << " request " << i << " type " << requests[i].type << " key '"
          << escaped(requests[i].key) << "' start " << requests[i].start_number << " stop "
          << stops[i];
    }
  }
}

TEST(ScanLookupFile, AgreesWithALineByLineReading) {
  expect_scan_agrees_with_model(SearchInstructions::kWidest);
}

// The same check on the instructions every processor of the family has,
// which this machine may otherwise never run.
TEST(ScanLookupFile, AgreesWithALineByLineReadingOnBaselineInstructions) {
  expect_scan_agrees_with_model(SearchInstructions::kBaseline);
}

}  // namespace
}  // namespace drovik
