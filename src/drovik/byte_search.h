// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The byte searches the lookup scan runs over a block of lookup lines: a
// text found sixteen to sixty-four bytes at a time while the line ends before
// it are counted, and the line ends around a place found. CR LF, a lone LF
// and a lone CR each end a line. The vector instructions they use stay here.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drovik {

// Every search may read up to this many bytes past the end of the range it
// is given, so the caller's buffer keeps them readable; what they hold never
// changes a result.
inline constexpr std::size_t kSearchPadding = 48;

// The instructions a search runs on: the widest vectors the processor has
// (the default), or the ones every processor of its family has. Both give
// the same results; the choice is there so that the tests check both on any
// machine.
enum class SearchInstructions { kWidest, kBaseline };

// Line ends in [from, to): LF, CR LF and lone CR each count once. The byte
// at `to` must not be an LF when the byte before is a CR that ends a line
// there.
std::uint64_t count_line_ends(const char* from, const char* to);

// The first line end byte at or after `from`. There must be one before the
// end of the readable bytes: the search does not stop otherwise.
const char* find_line_end(const char* from);

// The start of the line that holds `at`: just after the last line end byte
// in [from, at), or `from` when there is none.
const char* find_line_start(const char* from, const char* at);

// The start of the next line after the line end byte at `end`: past a
// CR LF as one line end, else past the one byte.
inline const char* skip_line_end(const char* end) {
  return end + (end[0] == '\r' && end[1] == '\n' ? 2 : 1);
}

// Finds a text in a buffer. Two of its bytes, chosen rare in the file,
// filter many places at a time; only places where both sit get compared in
// full.
class TextFinder {
 public:
  // `text` is not empty. Until choose_filter picks two filter bytes, its
  // first byte filters alone.
  explicit TextFinder(std::string text,
                      SearchInstructions instructions = SearchInstructions::kWidest);

  // Picks the two filter bytes by how often they occur in `sample`.
  void choose_filter(const char* sample, std::size_t size);

  // The first place in [from, to) where the whole text stands, or null.
  const char* find(const char* from, const char* to) const;

  // find(from, to), and the line ends from `from` up to `counted_to`: the
  // line ends of [from, counted_to), which is at or before the place found
  // (at `to` when none is found), so that the caller counts only the rest.
  struct Counted {
    const char* hit;
    const char* counted_to;
    std::uint64_t line_ends;
  };
  Counted find_counting(const char* from, const char* to) const;

 private:
  std::string text_;       // two bytes or more, or one
  std::size_t first_ = 0;  // offsets of the filter bytes in the text
  std::size_t second_ = 0;
  bool widest_;  // the 32-byte registers are there and allowed
};

}  // namespace drovik
