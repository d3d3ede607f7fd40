// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The search request and the scan. The scan looks for the key in whole
// blocks of the file at once and counts line ends only between the lines
// that contain it; only those lines get the full record test. A line that
// matches the request always contains the key (for H, the key without its
// final point, which the reading rule appends), so nothing is missed.

#include "drovik/lookup_scan.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "common/byte_text.h"
#include "common/lookup_record.h"
#include "common/numbers.h"

namespace drovik {
namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;

std::string hierarchical_key(std::string_view word) {
  std::string key(word);
  if (key.empty() || key.front() != '.') key.insert(key.begin(), '.');
  if (key.back() != '.') key += '.';
  return key;
}

// The city, then each further word that is there.
std::string city_key(std::string_view word, const std::string* more, std::size_t count) {
  std::string key(word);
  for (std::size_t i = 0; i < count; ++i) {
    if (!more[i].empty()) key += ' ' + more[i];
  }
  return key;
}

std::string word_key(std::string_view word) { return ' ' + std::string(word) + ' '; }

// An empty text contains nothing, not even an empty key.
bool contains(std::string_view text, std::string_view key) {
  return !text.empty() && text.find(key) != text.npos;
}

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// The record test on one line as read, apart from the start number.
class RecordTest {
 public:
  explicit RecordTest(const SearchRequest& request)
      : type_(request.type), key_(request.key), needle_(make_needle()) {}

  // A text that every accepted line contains.
  std::string_view needle() const { return needle_; }

  bool accepts(std::string_view line) const {
    if (type_ == 'H') {
      if (!hierarchical_part_contains_key(line)) return false;
    } else {
      const std::optional<std::string_view> window = common::place_window(line);
      if (!window || !contains(*window, key_)) return false;
      if (type_ == 'C' && !window->starts_with(key_)) return false;
    }
    return common::is_listable(line);
  }

 private:
  std::string make_needle() const {
    std::string needle = key_;
    // The point the reading rule appends is not in the line.
    if (type_ == 'H' && !needle.empty() && needle.back() == '.') needle.pop_back();
    if (needle.empty()) needle = type_ == 'H' ? "." : "{";
    return needle;
  }

  // The hierarchical part is the text from the first "." to the next blank,
  // plus a point; the key matches inside that text or as its end.
  bool hierarchical_part_contains_key(std::string_view line) const {
    const std::size_t dot = line.find('.');
    if (dot == line.npos) return false;
    const std::string_view address = line.substr(dot, line.find(' ', dot) - dot);
    if (address.find(key_) != address.npos) return true;
    return !key_.empty() && key_.back() == '.' &&
           address.ends_with(std::string_view(key_).substr(0, key_.size() - 1));
  }

  char type_;
  std::string key_;
  std::string needle_;
};

// Line ends in [from, to): LF, CR LF and lone CR each count once. Reads the
// byte at `to`, which must not be an LF when the byte before is a CR that
// ends a line there.
std::uint64_t count_line_ends(const char* from, const char* to) {
  std::uint64_t count = 0;
  const auto n = static_cast<std::size_t>(to - from);
  for (std::size_t i = 0; i < n; ++i) {
    count += static_cast<unsigned>((from[i] == '\n') | ((from[i] == '\r') & (from[i + 1] != '\n')));
  }
  return count;
}

// The first line end byte at or after `from`; the range ends in one.
const char* find_line_end(const char* from, const char* to) {
  while (from < to && !is_line_end(*from)) ++from;
  return from;
}

// The start of the line that holds `at`: just after the last line end
// before it, or `from`.
const char* find_line_start(const char* from, const char* at) {
  while (at > from && !is_line_end(at[-1])) --at;
  return at;
}

// The start of the next line after the line end at `end`.
const char* skip_line_end(const char* end) {
  return end + (end[0] == '\r' && end[1] == '\n' ? 2 : 1);
}

class LookupScan {
 public:
  LookupScan(common::ReadableFile& file, const SearchRequest& request, const RecordSink& on_accept)
      : file_(file),
        start_number_(request.start_number),
        test_(request),
        on_accept_(on_accept),
        never_matches_(test_.needle().find_first_of("\r\n") != std::string_view::npos),
        buffer_(std::make_unique_for_overwrite<char[]>(capacity_ + 2)) {}

  double run() {
    for (;;) {
      // The bytes kept from the last block hold no line end, apart perhaps
      // from a final CR.
      const std::size_t searched =
          length_ > 0 && buffer_[length_ - 1] == '\r' ? length_ - 1 : length_;
      if (!eof_) read_block();
      const std::size_t end = complete_lines_end(searched);
      if (end == 0) {
        if (eof_) break;
        continue;
      }
      if (scan_lines(buffer_.get(), buffer_.get() + end)) break;
      std::memmove(buffer_.get(), buffer_.get() + end, length_ - end);
      length_ -= end;
    }
    return static_cast<double>(records_);
  }

 private:
  // Appends what the next read gives; the buffer grows only when a single
  // line fills it. At the end of the file a last line without a line end is
  // given one, so that every line in the buffer is ended.
  void read_block() {
    if (length_ == capacity_) grow();
    const std::size_t got = file_.read(buffer_.get() + length_, capacity_ - length_);
    length_ += got;
    if (got == 0) {
      eof_ = true;
      if (length_ > 0 && !is_line_end(buffer_[length_ - 1])) buffer_[length_++] = '\n';
    }
    buffer_[length_] = '\0';  // the byte after a final CR is no LF
  }

  void grow() {
    auto larger = std::make_unique_for_overwrite<char[]>(2 * capacity_ + 2);
    std::memcpy(larger.get(), buffer_.get(), length_);
    buffer_ = std::move(larger);
    capacity_ *= 2;
  }

  // The end of the last complete line in the buffer, or 0; the first
  // `searched` bytes are known to hold no line end. A CR as the last byte
  // read may be the first half of a CR LF, so it waits for the next block.
  std::size_t complete_lines_end(std::size_t searched) const {
    if (eof_) return length_;
    const char* data = buffer_.get();
    const char* from = data + searched;
    const char* to = data + length_;
    if (to > from && to[-1] == '\r') --to;
    const auto* lf =
        static_cast<const char*>(::memrchr(from, '\n', static_cast<std::size_t>(to - from)));
    if (lf != nullptr) from = lf + 1;
    const auto* cr =
        static_cast<const char*>(::memrchr(from, '\r', static_cast<std::size_t>(to - from)));
    const char* last = cr != nullptr ? cr : lf;
    return last != nullptr ? static_cast<std::size_t>(last + 1 - data) : 0;
  }

  // Scans the complete lines in [from, to). True when the scan ends.
  bool scan_lines(const char* from, const char* to) {
    from = skip_below_start(from, to);
    while (from < to) {
      const char* hit = never_matches_ ? nullptr : find_needle(from, to);
      if (hit == nullptr) {
        records_ += count_line_ends(from, to);
        return false;
      }
      const char* line = find_line_start(from, hit);
      records_ += count_line_ends(from, line) + 1;
      const char* line_end = find_line_end(hit, to);
      if (accept(std::string_view(line, static_cast<std::size_t>(line_end - line)))) return true;
      from = skip_line_end(line_end);
    }
    return false;
  }

  const char* find_needle(const char* from, const char* to) const {
    const std::string_view needle = test_.needle();
    return static_cast<const char*>(
        ::memmem(from, static_cast<std::size_t>(to - from), needle.data(), needle.size()));
  }

  bool below_start(std::uint64_t record) const {
    return static_cast<double>(record) < start_number_;
  }

  // Counts the lines numbered below the start number without testing them.
  const char* skip_below_start(const char* from, const char* to) {
    if (!below_start(records_ + 1)) return from;
    const std::uint64_t lines = count_line_ends(from, to);
    if (below_start(records_ + lines)) {
      records_ += lines;
      return to;
    }
    while (from < to && below_start(records_ + 1)) {
      from = skip_line_end(find_line_end(from, to));
      ++records_;
    }
    return from;
  }

  // The record test on the line numbered records_; true when the caller
  // ends the scan.
  bool accept(std::string_view line) {
    if (!test_.accepts(line)) return false;
    return on_accept_(common::trim_blanks(line));
  }

  common::ReadableFile& file_;
  const double start_number_;
  const RecordTest test_;
  const RecordSink& on_accept_;
  const bool never_matches_;  // no line can hold a line end byte
  // capacity_ bytes for reading, one for the line end given to a last line
  // and one after that which is no LF.
  std::size_t capacity_ = kBlockSize;
  std::unique_ptr<char[]> buffer_;
  std::size_t length_ = 0;
  bool eof_ = false;
  std::uint64_t records_ = 0;  // lines counted so far
};

}  // namespace

std::optional<SearchRequest> parse_search_request(const std::array<std::string, 7>& words) {
  SearchRequest request;
  std::size_t type_word = 0;
  const double number = common::parse_number(words[0]);
  if (number > 0) {
    request.start_number = number;
    type_word = 1;
  }
  if (words[type_word].empty()) return std::nullopt;
  request.type = words[type_word].front();
  const std::string_view key_word = common::trim_blanks(words[type_word + 1]);
  switch (request.type) {
    case 'H':
      request.key = hierarchical_key(key_word);
      break;
    case 'C':
      request.key = city_key(key_word, &words[type_word + 2], 3);
      break;
    case 'S':
      request.key = word_key(key_word.substr(0, 2));
      break;
    case 'Z':
      request.key = word_key(key_word);
      break;
    default:
      return std::nullopt;
  }
  return request;
}

double scan_lookup_file(common::ReadableFile& file, const SearchRequest& request,
                        const RecordSink& on_accept) {
  return LookupScan(file, request, on_accept).run();
}

}  // namespace drovik
