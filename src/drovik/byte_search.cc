// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The byte searches, written with the compiler's vector types and, on
// x86-64, the instructions themselves: a pass of 64 bytes a step that counts
// line ends and filters places at once, on 32-byte registers where the
// processor has them and 16-byte ones otherwise, and 16-byte searches for
// the rest of a range.

#include "drovik/byte_search.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/byte_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DROVIK_CHUNK_SCAN 1
#endif

namespace drovik {
namespace {

using Lanes = signed char __attribute__((vector_size(16)));
using LaneCounts = unsigned char __attribute__((vector_size(16)));
constexpr std::size_t kLanes = sizeof(Lanes);
// The reads past a range stay within three vectors' width.
static_assert(kSearchPadding == 3 * kLanes);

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

bool has_avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#else
bool has_avx2() { return false; }
#endif

// The places of a text that hold both of its filter bytes, sixteen at a
// time, and the first of them that holds the whole text.
class TextPlaces {
 public:
  TextPlaces(std::string_view text, std::size_t first, std::size_t second)
      : text_(text),
        first_(first),
        second_(second),
        first_byte_(lanes_of(text[first])),
        second_byte_(lanes_of(text[second])) {}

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

 private:
  std::string_view text_;
  std::size_t first_;
  std::size_t second_;
  Lanes first_byte_;
  Lanes second_byte_;
};

}  // namespace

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

const char* find_line_end(const char* from) {
  for (;; from += 2 * kLanes) {
    const Lanes low = line_end_lanes(load_lanes(from));
    const Lanes high = line_end_lanes(load_lanes(from + kLanes));
    const unsigned bits = lane_bits(low) | lane_bits(high) << kLanes;
    if (bits != 0) return from + std::countr_zero(bits);
  }
}

const char* find_line_start(const char* from, const char* at) {
  for (; static_cast<std::size_t>(at - from) >= kLanes; at -= kLanes) {
    const unsigned bits = lane_bits(line_end_lanes(load_lanes(at - kLanes)));
    if (bits != 0) return at - kLanes + std::bit_width(bits);
  }
  const unsigned bits = lane_bits(line_end_lanes(load_lanes(from))) &
                        first_lanes(static_cast<std::size_t>(at - from));
  return from + std::bit_width(bits);
}

TextFinder::TextFinder(std::string text, SearchInstructions instructions)
    : text_(std::move(text)), widest_(instructions == SearchInstructions::kWidest && has_avx2()) {}

void TextFinder::choose_filter(const char* sample, std::size_t size) {
  // Four tables, one for each byte of four in turn, so that a run of equal
  // bytes does not make each count wait for the one before it.
  std::array<std::array<std::uint32_t, 256>, 4> counts{};
  std::size_t at = 0;
  for (; at + 4 <= size; at += 4) {
    for (std::size_t k = 0; k < 4; ++k) ++counts[k][common::byte_value(sample[at + k])];
  }
  for (; at < size; ++at) ++counts[0][common::byte_value(sample[at])];
  std::array<std::uint32_t, 256> seen{};
  for (std::size_t b = 0; b < seen.size(); ++b) {
    seen[b] = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
  }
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
}

const char* TextFinder::find(const char* from, const char* to) const {
  const std::size_t size = text_.size();
  if (size == 1) {
    return static_cast<const char*>(
        std::memchr(from, text_[0], static_cast<std::size_t>(to - from)));
  }
  if (to - from < static_cast<std::ptrdiff_t>(size)) return nullptr;
  const TextPlaces places(text_, first_, second_);
  const char* const end = to - size + 1;  // past the last place the text fits
  // Four filters to one test: places that pass them are rare.
  for (; end - from >= static_cast<std::ptrdiff_t>(4 * kLanes); from += 4 * kLanes) {
    const Lanes pass[] = {places.filter(from), places.filter(from + kLanes),
                          places.filter(from + 2 * kLanes), places.filter(from + 3 * kLanes)};
    if (lane_bits(pass[0] | pass[1] | pass[2] | pass[3]) == 0) continue;
    for (std::size_t i = 0; i < 4; ++i) {
      if (const char* at = places.compare(from + i * kLanes, lane_bits(pass[i]))) return at;
    }
  }
  for (; from < end; from += kLanes) {
    const unsigned in_range = first_lanes(static_cast<std::size_t>(end - from));
    if (const char* at = places.compare(from, lane_bits(places.filter(from)) & in_range)) return at;
  }
  return nullptr;
}

TextFinder::Counted TextFinder::find_counting(const char* from, const char* to) const {
#if defined(DROVIK_CHUNK_SCAN)
  if (text_.size() >= 2 && to - from >= static_cast<std::ptrdiff_t>(text_.size())) {
    const FilterBytes f{first_, second_, text_[first_], text_[second_]};
    const char* const places_end = to - text_.size() + 1;
    const ChunkScan scan = widest_ ? scan_chunks_avx2(from, places_end, text_, f)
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

}  // namespace drovik
