// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The search request and the scan. The scan looks for the key in whole
// blocks of the file at once, counting line ends in the same pass; only the
// lines that contain the key get the full record test. A line that
// matches the request always contains the key (for H, the key without its
// final point, which the reading rule appends), so nothing is missed.

#include "drovik/lookup_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "common/byte_text.h"
#include "common/lookup_record.h"
#include "common/numbers.h"
#include "common/text_lines.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DROVIK_CHUNK_SCAN 1
#endif

namespace drovik {
namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;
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

// ---------------------------------------------------------------------------
// Byte searches sixteen bytes at a time. They may read up to kPadding bytes
// past the end of the range they are given, which the block buffer keeps
// readable; lanes past the end are never used.

using Lanes = signed char __attribute__((vector_size(16)));
using LaneCounts = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t kLanes = sizeof(Lanes);
constexpr std::size_t kPadding = 3 * kLanes;

Lanes load_lanes(const char* at) {
  Lanes lanes;
  std::memcpy(&lanes, at, sizeof lanes);
  return lanes;
}

Lanes lanes_of(char c) { return Lanes{} + static_cast<signed char>(c); }

// The lanes that hold a line end byte: all ones there, zero elsewhere.
Lanes line_end_lanes(Lanes bytes) { return (bytes == lanes_of('\n')) | (bytes == lanes_of('\r')); }

// Bit i is set when lane i of `mask` is.
unsigned lane_bits(Lanes mask) {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_epi8(std::bit_cast<__m128i>(mask)));
#else
  signed char lane[kLanes];
  std::memcpy(lane, &mask, sizeof lane);
  unsigned bits = 0;
  for (std::size_t i = 0; i < kLanes; ++i) bits |= lane[i] != 0 ? 1u << i : 0u;
  return bits;
#endif
}

// The sum of the sixteen lanes.
std::uint64_t sum_lanes(LaneCounts counts) {
  std::uint64_t half[2];
  std::memcpy(half, &counts, sizeof half);
  constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FF;
  std::uint64_t sum = 0;
  for (std::uint64_t h : half) {
    const std::uint64_t pairs = (h & kEvenBytes) + ((h >> 8) & kEvenBytes);
    sum += (pairs * 0x0001000100010001) >> 48;
  }
  return sum;
}

// Bits 0 to n - 1.
unsigned first_lanes(std::size_t n) { return n >= kLanes ? 0xFFFFu : (1u << n) - 1; }

// The lanes of the sixteen bytes at `at` that count as a line end: LF, a
// lone CR, and of a CR LF the LF.
Lanes line_end_count_lanes(const char* at) {
  const Lanes bytes = load_lanes(at);
  const Lanes next = load_lanes(at + 1);
  return (bytes == lanes_of('\n')) | ((bytes == lanes_of('\r')) & (next != lanes_of('\n')));
}

// Line ends in [from, to): LF, CR LF and lone CR each count once. The byte
// at `to` must not be an LF when the byte before is a CR that ends a line
// there.
std::uint64_t count_line_ends(const char* from, const char* to) {
  std::uint64_t count = 0;
  while (static_cast<std::size_t>(to - from) >= 4 * kLanes) {
    // Each round adds up to 4 to a lane, which holds 255.
    LaneCounts counts{};
    for (int round = 0; round < 63 && static_cast<std::size_t>(to - from) >= 4 * kLanes; ++round) {
      for (std::size_t i = 0; i < 4; ++i, from += kLanes) {
        counts -= std::bit_cast<LaneCounts>(line_end_count_lanes(from));
      }
    }
    count += sum_lanes(counts);
  }
  for (; static_cast<std::size_t>(to - from) >= kLanes; from += kLanes) {
    count += static_cast<unsigned>(std::popcount(lane_bits(line_end_count_lanes(from))));
  }
  if (from == to) return count;
  const unsigned bits = lane_bits(line_end_count_lanes(from));
  return count + static_cast<unsigned>(
                     std::popcount(bits & first_lanes(static_cast<std::size_t>(to - from))));
}

// The first line end byte at or after `from`; there is one before the end
// of the complete lines.
const char* find_line_end(const char* from) {
  for (;; from += 2 * kLanes) {
    const Lanes low = line_end_lanes(load_lanes(from));
    const Lanes high = line_end_lanes(load_lanes(from + kLanes));
    const unsigned bits = lane_bits(low) | lane_bits(high) << kLanes;
    if (bits != 0) return from + std::countr_zero(bits);
  }
}

// The start of the line that holds `at`: just after the last line end
// before it, or `from`.
const char* find_line_start(const char* from, const char* at) {
  for (; static_cast<std::size_t>(at - from) >= kLanes; at -= kLanes) {
    const unsigned bits = lane_bits(line_end_lanes(load_lanes(at - kLanes)));
    if (bits != 0) return at - kLanes + std::bit_width(bits);
  }
  const unsigned bits = lane_bits(line_end_lanes(load_lanes(from))) &
                        first_lanes(static_cast<std::size_t>(at - from));
  return from + std::bit_width(bits);
}

// The start of the next line after the line end at `end`.
const char* skip_line_end(const char* end) {
  return end + (end[0] == '\r' && end[1] == '\n' ? 2 : 1);
}

#if defined(DROVIK_CHUNK_SCAN)
// ---------------------------------------------------------------------------
// The pass that counts line ends and looks for the filter bytes at once,
// 64 bytes a step. Counting and searching as two passes read every byte
// twice and took more than half of a search's time; in one pass the
// kernel's copy of the file is most of what is left. The bytes of one step become
// bit masks (bit i for byte i): its LFs, its CRs, and the places that hold
// both filter bytes.

struct ChunkMasks {
  std::uint64_t lf;
  std::uint64_t cr;
  std::uint64_t places;
};

// What chunk_masks needs of the text: its filter bytes and their offsets.
struct FilterBytes {
  std::size_t first_offset;
  std::size_t second_offset;
  char first;
  char second;
};

// Line ends of one step whose masks are `m`; `next` is the byte after it.
// An LF counts, and a CR unless an LF follows it.
inline unsigned chunk_line_ends(const ChunkMasks& m, char next) {
  const std::uint64_t lf_after = (m.lf >> 1) | (std::uint64_t{next == '\n'} << 63);
  return static_cast<unsigned>(std::popcount(m.lf | (m.cr & ~lf_after)));
}

std::uint64_t low_and_high(int low, int high) {
  return static_cast<std::uint32_t>(low) | std::uint64_t{static_cast<std::uint32_t>(high)} << 32;
}

// The end of the steps that counted line ends, with their count, and the
// first place that holds the whole text, if any.
struct ChunkScan {
  const char* hit;
  const char* counted_to;
  std::uint64_t line_ends;
};

// Inlined into each of its two callers, so that the masks are inlined into
// it with the callers' instructions.
template <typename Masks>
[[gnu::always_inline]] inline ChunkScan scan_chunks(Masks masks, const char* from,
                                                    const char* places_end, std::string_view text,
                                                    const FilterBytes& f) {
  std::uint64_t count = 0;
  while (places_end - from >= 64) {
    ChunkMasks m = masks(from, f);
    // Most steps hold no place to compare: a loop without a call keeps its
    // constants in registers.
    while (m.places == 0) {
      count += chunk_line_ends(m, from[64]);
      from += 64;
      if (places_end - from < 64) return {nullptr, from, count};
      m = masks(from, f);
    }
    for (std::uint64_t bits = m.places; bits != 0; bits &= bits - 1) {
      const char* place = from + std::countr_zero(bits);
      if (std::memcmp(place, text.data(), text.size()) == 0) return {place, from, count};
    }
    count += chunk_line_ends(m, from[64]);
    from += 64;
  }
  return {nullptr, from, count};
}

// The same pass twice: with the 32-byte registers where the processor has
// them, else with the 16-byte ones every x86-64 has.
#pragma GCC push_options
#pragma GCC target("avx2")
__m256i load32(const char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

int mask32(__m256i bytes, char c) {
  return _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c)));
}

int places32(const char* p, const FilterBytes& f) {
  const __m256i a = _mm256_cmpeq_epi8(load32(p + f.first_offset), _mm256_set1_epi8(f.first));
  const __m256i b = _mm256_cmpeq_epi8(load32(p + f.second_offset), _mm256_set1_epi8(f.second));
  return _mm256_movemask_epi8(_mm256_and_si256(a, b));
}

ChunkMasks chunk_masks_avx2(const char* at, const FilterBytes& f) {
  const __m256i low = load32(at);
  const __m256i high = load32(at + 32);
  return {low_and_high(mask32(low, '\n'), mask32(high, '\n')),
          low_and_high(mask32(low, '\r'), mask32(high, '\r')),
          low_and_high(places32(at, f), places32(at + 32, f))};
}

ChunkScan scan_chunks_avx2(const char* from, const char* places_end, std::string_view text,
                           const FilterBytes& f) {
  return scan_chunks(chunk_masks_avx2, from, places_end, text, f);
}
#pragma GCC pop_options

ChunkMasks chunk_masks_sse2(const char* at, const FilterBytes& f) {
  const auto load = [](const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const auto mask = [](__m128i bytes, char c) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)));
  };
  const auto places = [&](const char* p) {
    const __m128i a = _mm_cmpeq_epi8(load(p + f.first_offset), _mm_set1_epi8(f.first));
    const __m128i b = _mm_cmpeq_epi8(load(p + f.second_offset), _mm_set1_epi8(f.second));
    return _mm_movemask_epi8(_mm_and_si128(a, b));
  };
  ChunkMasks m{0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = load(at + 16 * i);
    m.lf |= std::uint64_t{static_cast<std::uint16_t>(mask(bytes, '\n'))} << (16 * i);
    m.cr |= std::uint64_t{static_cast<std::uint16_t>(mask(bytes, '\r'))} << (16 * i);
    m.places |= std::uint64_t{static_cast<std::uint16_t>(places(at + 16 * i))} << (16 * i);
  }
  return m;
}

ChunkScan scan_chunks_sse2(const char* from, const char* places_end, std::string_view text,
                           const FilterBytes& f) {
  return scan_chunks(chunk_masks_sse2, from, places_end, text, f);
}

bool widest_allowed = true;

bool has_avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 && widest_allowed;
}
#endif

// Finds a text in a buffer. Two of its bytes, chosen rare in the file,
// filter sixteen places at a time; only places where both sit get compared
// in full.
class TextFinder {
 public:
  explicit TextFinder(std::string text)
      : text_(std::move(text)), first_byte_(lanes_of(text_[0])), second_byte_(first_byte_) {}

  // Picks the two filter bytes by how often they occur in `sample`.
  void choose_filter(const char* sample, std::size_t size) {
    std::array<std::uint32_t, 256> seen{};
    for (std::size_t i = 0; i < size; ++i) ++seen[common::byte_value(sample[i])];
    const auto rarer = [&](std::size_t a, std::size_t b) {
      return seen[common::byte_value(text_[a])] < seen[common::byte_value(text_[b])];
    };
    first_ = 0;
    for (std::size_t i = 1; i < text_.size(); ++i) {
      if (rarer(i, first_)) first_ = i;
    }
    second_ = first_ == 0 ? text_.size() - 1 : 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
      if (i != first_ && rarer(i, second_)) second_ = i;
    }
    first_byte_ = lanes_of(text_[first_]);
    second_byte_ = lanes_of(text_[second_]);
  }

  // The first place in [from, to) where the text stands, or null.
  const char* find(const char* from, const char* to) const {
    const std::size_t size = text_.size();
    if (size == 1) {
      return static_cast<const char*>(
          std::memchr(from, text_[0], static_cast<std::size_t>(to - from)));
    }
    if (to - from < static_cast<std::ptrdiff_t>(size)) return nullptr;
    const char* const end = to - size + 1;  // past the last place the text fits
    // Four filters to one test: places that pass them are rare.
    for (; end - from >= static_cast<std::ptrdiff_t>(4 * kLanes); from += 4 * kLanes) {
      const Lanes pass[] = {filter(from), filter(from + kLanes), filter(from + 2 * kLanes),
                            filter(from + 3 * kLanes)};
      if (lane_bits(pass[0] | pass[1] | pass[2] | pass[3]) == 0) continue;
      for (std::size_t i = 0; i < 4; ++i) {
        if (const char* at = compare(from + i * kLanes, lane_bits(pass[i]))) return at;
      }
    }
    for (; from < end; from += kLanes) {
      const unsigned places = first_lanes(static_cast<std::size_t>(end - from));
      if (const char* at = compare(from, lane_bits(filter(from)) & places)) return at;
    }
    return nullptr;
  }

  // find(from, to), and the line ends from `from` up to `counted_to`: the
  // line ends of [from, counted_to), which is at or before the place found
  // (at `to` when none is found), so that the caller counts only the rest.
  struct Counted {
    const char* hit;
    const char* counted_to;
    std::uint64_t line_ends;
  };
  Counted find_counting(const char* from, const char* to) const {
#if defined(DROVIK_CHUNK_SCAN)
    if (text_.size() >= 2 && to - from >= static_cast<std::ptrdiff_t>(text_.size())) {
      const FilterBytes f{first_, second_, text_[first_], text_[second_]};
      const char* const places_end = to - text_.size() + 1;
      const ChunkScan scan = has_avx2() ? scan_chunks_avx2(from, places_end, text_, f)
                                        : scan_chunks_sse2(from, places_end, text_, f);
      if (scan.hit != nullptr) return {scan.hit, scan.counted_to, scan.line_ends};
      from = scan.counted_to;
      const char* hit = find(from, to);
      const std::uint64_t rest = hit == nullptr ? count_line_ends(from, to) : 0;
      return {hit, hit == nullptr ? to : from, scan.line_ends + rest};
    }
#endif
    const char* hit = find(from, to);
    if (hit == nullptr) return {nullptr, to, count_line_ends(from, to)};
    return {hit, from, 0};
  }

 private:
  // The lanes of the sixteen places from `at` on that hold both bytes.
  Lanes filter(const char* at) const {
    return (load_lanes(at + first_) == first_byte_) & (load_lanes(at + second_) == second_byte_);
  }

  // The first of the places from `at` on whose bit is set that holds the
  // whole text, or null.
  const char* compare(const char* at, unsigned bits) const {
    // Two bytes at two places are the whole text.
    if (text_.size() == 2 && first_ != second_ && bits != 0) return at + std::countr_zero(bits);
    for (; bits != 0; bits &= bits - 1) {
      const char* place = at + std::countr_zero(bits);
      if (std::memcmp(place, text_.data(), text_.size()) == 0) return place;
    }
    return nullptr;
  }

  std::string text_;       // two bytes or more, or one
  std::size_t first_ = 0;  // offsets of the filter bytes in the text
  std::size_t second_ = 0;
  Lanes first_byte_{};
  Lanes second_byte_{};
};

class LookupScan {
 public:
  LookupScan(common::ReadableFile& file, const SearchRequest& request, const RecordSink& on_accept)
      : file_(file),
        start_number_(request.start_number),
        test_(request),
        on_accept_(on_accept),
        finder_(std::string(test_.needle())),
        never_matches_(test_.needle().find_first_of("\r\n") != std::string_view::npos),
        buffer_(std::make_unique_for_overwrite<char[]>(kBlockSize + 1 + kPadding)) {}

  double run() {
    // The first `searched` bytes of the buffer hold no line end.
    std::size_t searched = 0;
    for (;;) {
      if (!eof_) read_block();
      if (!sampled_ && length_ > 0) {
        finder_.choose_filter(buffer_.get(), std::min(length_, kSampleSize));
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
    return static_cast<double>(records_);
  }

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
    std::memset(buffer_.get() + length_, 0, kPadding);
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
    std::memset(data + length_, 0, kPadding);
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

  // Scans the complete lines in [from, to). True when the scan ends.
  bool scan_lines(const char* from, const char* to) {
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

  common::ReadableFile& file_;
  const double start_number_;
  const RecordTest test_;
  const RecordSink& on_accept_;
  TextFinder finder_;         // finds the lines that may match
  const bool never_matches_;  // no line can hold a line end byte
  bool sampled_ = false;      // the finder has seen the first block
  // kBlockSize bytes for reading, one for the line end given to a last line,
  // then kPadding zeros.
  std::unique_ptr<char[]> buffer_;
  std::size_t length_ = 0;
  bool eof_ = false;
  bool skipping_ = false;      // the buffer starts inside an overlong line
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

void use_scan_instructions(ScanInstructions instructions) {
#if defined(DROVIK_CHUNK_SCAN)
  widest_allowed = instructions == ScanInstructions::kWidest;
#else
  (void)instructions;
#endif
}

}  // namespace drovik
