// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The search request and the scan. The scan looks for the key in whole
// blocks of the file at once, counting line ends in the same pass; only the
// lines that contain the key get the full record test. A line that
// matches the request always contains the key (for H, the key without its
// final point, which the reading rule appends), so nothing is missed.

#include "drovik/lookup_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "common/byte_text.h"
#include "common/lookup_record.h"
#include "common/numbers.h"
#include "common/text_lines.h"
#include "drovik/byte_search.h"

namespace drovik {
namespace {

constexpr std::size_t kBlockSize = kLookupBlockSize;
static_assert(kBlockSize > common::kMaxLineLength + 2);
// What a block buffer holds: the block, one byte for the line end given to a
// last line, then kSearchPadding zeros.
constexpr std::size_t kBufferSize = kBlockSize + 1 + kSearchPadding;
// How much of the first block shows which bytes are rare in the file.
constexpr std::size_t kSampleSize = std::size_t{1} << 16;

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

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// The block buffer of a scan, kept for the next scan of the same thread: a
// run answers request after request, and a buffer whose pages are already
// there spares the kernel a page fault for every 4 KiB it reads into a fresh
// one. A scan that starts while another holds the kept buffer gets one of
// its own.
class BlockBuffer {
 public:
  BlockBuffer() : bytes_(std::move(kept())) {
    if (!bytes_) {
      bytes_.reset(new (std::align_val_t{kAlignment}) char[kBufferSize]);
      // Touched once here, so that the reads find every page in place.
      std::memset(bytes_.get(), 0, kBufferSize);
    }
  }
  ~BlockBuffer() {
    if (!kept()) kept() = std::move(bytes_);
  }
  BlockBuffer(const BlockBuffer&) = delete;
  BlockBuffer& operator=(const BlockBuffer&) = delete;

  char* get() const { return bytes_.get(); }
  char& operator[](std::size_t i) const { return bytes_[i]; }

 private:
  // Whole cache lines, and pages for the kernel's copy.
  static constexpr std::size_t kAlignment = 4096;
  struct AlignedDelete {
    void operator()(char* bytes) const { ::operator delete[](bytes, std::align_val_t{kAlignment}); }
  };
  using Bytes = std::unique_ptr<char[], AlignedDelete>;

  static Bytes& kept() {
    thread_local Bytes buffer;
    return buffer;
  }

  Bytes bytes_;
};

// The record test on one line as read, apart from the start number.
class RecordTest {
 public:
  explicit RecordTest(const SearchRequest& request)
      : type_(request.type), key_(request.key), needle_(make_needle()) {}

  // A text that every accepted line contains.
  std::string_view needle() const { return needle_; }

  // `hit` is the offset of the first place in `line` that holds the needle.
  bool accepts(std::string_view line, std::size_t hit) const {
    if (type_ == 'H') {
      if (!hierarchical_part_contains_key(line)) return false;
    } else {
      const std::optional<std::string_view> window = common::place_window(line);
      if (!window || !window_contains_key(line, *window, hit)) return false;
      if (type_ == 'C' && !window->starts_with(key_)) return false;
    }
    return common::is_listable(line);
  }

 private:
  std::string make_needle() const {
    std::string needle = key_;
    // The point the reading rule appends is not in the line.
    if (type_ == 'H' && !needle.empty() && needle.back() == '.') needle.pop_back();
    if (needle.empty()) needle.assign(1, type_ == 'H' ? '.' : '{');
    // Blanks pad every record: look for the place section instead.
    if (type_ != 'H' && needle.find_first_not_of(' ') == needle.npos) needle.assign(1, '{');
    return needle;
  }

  // When the needle is the key, its first place in the line tells most of
  // the time: at or after the window's start, the key is in the window when
  // it fits there, and no later place fits either when it does not.
  bool window_contains_key(std::string_view line, std::string_view window, std::size_t hit) const {
    if (window.empty()) return false;
    const auto start = static_cast<std::size_t>(window.data() - line.data());
    if (needle_ == key_ && hit >= start) return hit + key_.size() <= start + window.size();
    return window.find(key_) != window.npos;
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

// The reading of the lookup file in blocks, line ends counted: what is
// done with the complete lines of a block is the subclass's. The file is
// read, not mapped: a mapping spares the kernel's copy, but a lookup file
// cut short in place while mapped (a sysop's shell redirection over it)
// would end the run on a bus error, with nothing logged and the request
// file kept, and the pages of a mapped file would count towards the run's
// memory; a read of a file cut short just ends early.
class BlockScan {
 public:
  explicit BlockScan(common::ReadableFile& file) : file_(file) {}
  virtual ~BlockScan() = default;
  BlockScan(const BlockScan&) = delete;
  BlockScan& operator=(const BlockScan&) = delete;

  std::uint64_t run() {
    // The first `searched` bytes of the buffer hold no line end.
    std::size_t searched = 0;
    for (;;) {
      if (!eof_) read_block();
      if (!sampled_ && length_ > 0) {
        first_block(buffer_.get(), length_);
        sampled_ = true;
      }
      if (skipping_) {
        if (!skip_overlong_line()) {
          if (eof_) break;
          continue;
        }
        searched = 0;
      }
      const std::size_t end = complete_lines_end(searched);
      if (end > 0) {
        if (scan_lines(buffer_.get(), buffer_.get() + end)) break;
        std::memmove(buffer_.get(), buffer_.get() + end, length_ - end);
        length_ -= end;
      } else if (eof_) {
        break;
      } else if (length_ == kBlockSize) {
        // A whole block without a line end is part of a line far past the
        // longest a record may be: its bytes go unread into nothing.
        skipping_ = true;
        skip_overlong_line();
        continue;
      }
      // What is kept holds no line end, apart perhaps from a final CR.
      searched = length_ > 0 && buffer_[length_ - 1] == '\r' ? length_ - 1 : length_;
    }
    return records_;
  }

 protected:
  // Sees the first block read, before any line of it is scanned.
  virtual void first_block(const char* data, std::size_t size) = 0;

  // Scans the complete lines in [from, to), counting each in records_.
  // True when the scan ends.
  virtual bool scan_lines(const char* from, const char* to) = 0;

  std::uint64_t records_ = 0;  // lines counted so far

 private:
  // Appends what the next read gives. At the end of the file a last line
  // without a line end is given one, so that every line in the buffer is
  // ended.
  void read_block() {
    const std::size_t got = file_.read(buffer_.get() + length_, kBlockSize - length_);
    length_ += got;
    if (got == 0) {
      eof_ = true;
      if (length_ > 0 && !is_line_end(buffer_[length_ - 1])) buffer_[length_++] = '\n';
    }
    // The byte after a final CR is no LF, and the searches read zeros
    // past the end.
    std::memset(buffer_.get() + length_, 0, kSearchPadding);
  }

  // Drops the bytes of an overlong line up to its line end, which counts
  // the line as one record, never tested. False while its end is not in
  // the buffer yet: the buffer is then empty, or holds a final CR that
  // may be the first half of a CR LF.
  bool skip_overlong_line() {
    char* data = buffer_.get();
    const char* end = find_line_end_in(data, data + length_);
    if (end == nullptr) {
      length_ = 0;
      if (!eof_) return false;
      // The file ended inside the line.
      ++records_;
      skipping_ = false;
      return true;
    }
    if (*end == '\r' && end + 1 == data + length_ && !eof_) {
      data[0] = '\r';
      length_ = 1;
      return false;
    }
    const char* next = skip_line_end(end);
    ++records_;
    skipping_ = false;
    const auto rest = static_cast<std::size_t>(data + length_ - next);
    std::memmove(data, next, rest);
    length_ = rest;
    std::memset(data + length_, 0, kSearchPadding);
    return true;
  }

  // The first line end byte in [from, to), or null.
  static const char* find_line_end_in(const char* from, const char* to) {
    const auto size = static_cast<std::size_t>(to - from);
    const auto* lf = static_cast<const char*>(std::memchr(from, '\n', size));
    const auto* cr = static_cast<const char*>(
        std::memchr(from, '\r', static_cast<std::size_t>((lf != nullptr ? lf : to) - from)));
    return cr != nullptr ? cr : lf;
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

  common::ReadableFile& file_;
  bool sampled_ = false;  // first_block has seen the first block
  BlockBuffer buffer_;
  std::size_t length_ = 0;
  bool eof_ = false;
  bool skipping_ = false;  // the buffer starts inside an overlong line
};

// One request: the key found in whole blocks, only the lines that hold it
// tested.
class LookupScan final : public BlockScan {
 public:
  LookupScan(common::ReadableFile& file, const SearchRequest& request, const RecordSink& on_accept,
             SearchInstructions instructions)
      : BlockScan(file),
        start_number_(request.start_number),
        test_(request),
        on_accept_(on_accept),
        finder_(std::string(test_.needle()), instructions),
        never_matches_(test_.needle().find_first_of("\r\n") != std::string_view::npos) {}

 private:
  void first_block(const char* data, std::size_t size) override {
    finder_.choose_filter(data, std::min(size, kSampleSize));
  }

  bool scan_lines(const char* from, const char* to) override {
    from = skip_below_start(from, to);
    while (from < to) {
      if (never_matches_) {
        records_ += count_line_ends(from, to);
        return false;
      }
      const TextFinder::Counted found = finder_.find_counting(from, to);
      records_ += found.line_ends;
      if (found.hit == nullptr) return false;
      const char* hit = found.hit;
      const char* line = find_line_start(from, hit);
      // No line end lies between the line's start and the place found, so
      // what was counted before a start of the line is all there is.
      if (line > found.counted_to) records_ += count_line_ends(found.counted_to, line);
      ++records_;
      const char* line_end = find_line_end(hit);
      if (accept(std::string_view(line, static_cast<std::size_t>(line_end - line)), hit)) {
        return true;
      }
      from = skip_line_end(line_end);
    }
    return false;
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
      from = skip_line_end(find_line_end(from));
      ++records_;
    }
    return from;
  }

  // The record test on the line numbered records_; true when the caller
  // ends the scan. A line past the longest a record may be is damage and is
  // never listed.
  bool accept(std::string_view line, const char* hit) {
    if (line.size() > common::kMaxLineLength) return false;
    if (!test_.accepts(line, static_cast<std::size_t>(hit - line.data()))) return false;
    return on_accept_(common::trim_blanks(line));
  }

  const double start_number_;
  const RecordTest test_;
  const RecordSink& on_accept_;
  TextFinder finder_;         // finds the lines that may match
  const bool never_matches_;  // no line can hold a line end byte
};

// Many requests in one reading. Every line is taken apart once: the texts
// that could be a key of each kind are looked up among the keys asked for,
// and only the requests found get the record test, on the same terms as
// the scan for one request (the line holds the needle, the test starts at
// its first place). The texts looked up are a superset of what the test
// accepts, so nothing is missed:
// - H: a key is "." + elements + "." (or "."), and it matches when the
//   address with a point appended holds it; so it starts at a point of the
//   address and ends at a point of that text. Keys go in without their last
//   point, and every stretch between two points is looked up.
// - C: the window starts with the key: its beginnings of each key length.
// - S, Z: a key is a word between blanks and the window holds it: every
//   stretch of a key's length that starts and ends with a blank.
class ManyScan final : public BlockScan {
 public:
  ManyScan(common::ReadableFile& file, const std::vector<SearchRequest>& requests,
           const BatchRecordSink& on_accept)
      : BlockScan(file), requests_(requests), on_accept_(on_accept), active_(requests.size()) {
    tests_.reserve(requests.size());
    ended_.assign(requests.size(), false);
    tested_at_.assign(requests.size(), 0);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      const SearchRequest& request = requests[i];
      tests_.emplace_back(request);
      const std::string_view key = request.key;
      if (request.type == 'H') {
        if (key.empty() || key.front() != '.' || key.back() != '.') {
          end_request(i);  // no key parse_search_request makes
          continue;
        }
        add_key(hierarchical_, key.substr(0, key.size() - 1), i);
      } else if (request.type == 'C') {
        add_key(city_, key, i);
      } else {
        if (key.size() < 2 || key.front() != ' ' || key.back() != ' ') {
          end_request(i);
          continue;
        }
        add_key(word_, key, i);
      }
    }
  }

  bool all_ended() const { return active_ == 0; }

 private:
  // The keys of one kind. Most texts a line offers are no key: a table of
  // the two bytes that follow a key's first byte turns them away before
  // any lookup, at every place where a text may start.
  struct Keys {
    std::unordered_map<std::string_view, std::vector<std::size_t>> requests;
    std::vector<std::size_t> lengths;  // the lengths of the keys, each once
    std::size_t longest = 0;
    bool has_short = false;  // a key of fewer than three bytes: the table cannot tell
    // One bit for each pair of the bytes' low six bits: small enough to
    // stay in the nearest cache.
    std::array<std::uint64_t, 64> second_bytes{};

    static std::size_t pair_at(const char* at) {
      return (static_cast<std::size_t>(static_cast<unsigned char>(at[0])) & 63) << 6 |
             (static_cast<unsigned char>(at[1]) & 63);
    }
    // False when no key of three bytes or more starts at `text`, whose
    // bytes 1 and 2 are readable.
    bool may_start(const char* text) const {
      if (has_short) return true;
      const std::size_t pair = pair_at(text + 1);
      return (second_bytes[pair >> 6] >> (pair & 63) & 1) != 0;
    }
  };

  static void add_key(Keys& keys, std::string_view key, std::size_t index) {
    std::vector<std::size_t>& list = keys.requests[key];
    list.push_back(index);
    if (key.size() < 3) {
      keys.has_short = true;
    } else {
      const std::size_t pair = Keys::pair_at(key.data() + 1);
      keys.second_bytes[pair >> 6] |= std::uint64_t{1} << (pair & 63);
    }
    if (std::find(keys.lengths.begin(), keys.lengths.end(), key.size()) == keys.lengths.end()) {
      keys.lengths.push_back(key.size());
    }
    keys.longest = std::max(keys.longest, key.size());
  }

  void end_request(std::size_t index) {
    if (ended_[index]) return;
    ended_[index] = true;
    --active_;
  }

  void first_block(const char*, std::size_t) override {}

  bool scan_lines(const char* from, const char* to) override {
    if (active_ == 0) return true;
    while (from < to) {
      const char* end = find_line_end(from);
      ++records_;
      const std::string_view line(from, static_cast<std::size_t>(end - from));
      if (line.size() <= common::kMaxLineLength) test_line(line);
      if (active_ == 0) return true;
      from = skip_line_end(end);
    }
    return false;
  }

  void test_line(std::string_view line) {
    if (!hierarchical_.requests.empty()) look_up_address(line);
    if (city_.requests.empty() && word_.requests.empty()) return;
    const std::optional<std::string_view> window = common::place_window(line);
    if (!window || window->empty()) return;
    // A C key starts the window.
    if (!city_.requests.empty() &&
        (window->size() >= 3 ? city_.may_start(window->data()) : city_.has_short)) {
      for (const std::size_t length : city_.lengths) {
        if (length <= window->size()) look_up(city_, window->substr(0, length), line);
      }
    }
    if (!word_.requests.empty()) look_up_words(*window, line);
  }

  // The texts short enough to be scanned byte by byte faster than by a
  // call for each byte sought.
  void look_up_words(std::string_view window, std::string_view line) {
    const char* data = window.data();
    const std::size_t size = window.size();
    for (std::size_t at = 0; at < size; ++at) {
      if (data[at] != ' ') continue;
      if (at + 3 > size ? !word_.has_short : !word_.may_start(data + at)) continue;
      for (const std::size_t length : word_.lengths) {
        if (at + length <= size && data[at + length - 1] == ' ') {
          look_up(word_, window.substr(at, length), line);
        }
      }
    }
  }

  void look_up_address(std::string_view line) {
    const std::size_t dot = line.find('.');
    if (dot == line.npos) return;
    const char* data = line.data() + dot;
    std::size_t size = 0;
    while (dot + size < line.size() && data[size] != ' ') ++size;
    const std::string_view address(data, size);
    // Each point of the address starts a stretch that ends before a later
    // point or at the address's end, where the appended point stands.
    for (std::size_t at = 0; at < size; ++at) {
      if (data[at] != '.') continue;
      if (at + 3 > size ? !hierarchical_.has_short : !hierarchical_.may_start(data + at)) {
        continue;
      }
      for (std::size_t stop = at;;) {
        if (stop - at > hierarchical_.longest) break;
        look_up(hierarchical_, address.substr(at, stop - at), line);
        if (stop == size) break;
        for (++stop; stop < size && data[stop] != '.';) ++stop;
      }
    }
  }

  void look_up(const Keys& keys, std::string_view text, std::string_view line) {
    const auto found = keys.requests.find(text);
    if (found == keys.requests.end()) return;
    for (const std::size_t index : found->second) {
      // A line may hold the key twice; it is tested once.
      if (ended_[index] || tested_at_[index] == records_) continue;
      tested_at_[index] = records_;
      if (static_cast<double>(records_) < requests_[index].start_number) continue;
      const RecordTest& test = tests_[index];
      const std::size_t hit = line.find(test.needle());
      if (hit == line.npos || !test.accepts(line, hit)) continue;
      if (on_accept_(index, common::trim_blanks(line), records_)) end_request(index);
    }
  }

  const std::vector<SearchRequest>& requests_;
  const BatchRecordSink& on_accept_;
  std::vector<RecordTest> tests_;
  std::vector<bool> ended_;
  std::vector<std::uint64_t> tested_at_;  // the number of the line each was last tested on
  std::size_t active_;
  Keys hierarchical_;  // H keys without their last point
  Keys city_;
  Keys word_;  // S and Z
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

std::uint64_t scan_lookup_file(common::ReadableFile& file, const SearchRequest& request,
                               const RecordSink& on_accept, SearchInstructions instructions) {
  return LookupScan(file, request, on_accept, instructions).run();
}

std::uint64_t scan_lookup_file_for_all(common::ReadableFile& file,
                                       const std::vector<SearchRequest>& requests,
                                       const BatchRecordSink& on_accept) {
  return ManyScan(file, requests, on_accept).run();
}

}  // namespace drovik
