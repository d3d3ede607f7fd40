// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The normalising of HLOOKUP.KX lines and the batch of each first
// character: every kind of line that is passed over, the cleaning of the
// front, the 12-column call-sign field, and the batch table's edges.

#include "corvane/batches.h"

#include <gtest/gtest.h>

#include "common/testing/visible_bytes.h"
#include "corvane/work_files.h"

namespace corvane {
namespace {

using common::testing::visible;

TEST(NormaliseLine, MakesTheFirstPartOfARecordOrPassesTheLineOver) {
  const struct {
    std::string line;
    std::optional<std::string> expected;
    unsigned first_code;
  } cases[] = {
      {"W1ABC.W1XYZ.#EMA.MA.USA.NA", "W1ABC       .W1XYZ.#EMA.MA.USA.NA ", 'W'},
      // What follows the address's first blank is dropped.
      {"W1ABC.W1XYZ.#EMA junk after", "W1ABC       .W1XYZ.#EMA ", 'W'},
      // Bytes below "0" go from the front, a leading "." among them.
      {"  !#W1ABC.W1XYZ", "W1ABC       .W1XYZ ", 'W'},
      {".W1XYZ.#EMA.MA.USA.NA", "W1XYZ       .#EMA.MA.USA.NA ", 'W'},
      // Lower case keeps its letters and counts by its upper-case form.
      {"k1abc.W1BBS", "k1abc       .W1BBS ", 'K'},
      {"[W1.A", "[W1         .A ", '['},
      {"\xC4K1.A", "\xC4K1         .A ", 0xC4},
      // A long call sign is cut to 12 columns, the "." follows at once.
      {"ABCDEFGHIJKLMN.B", "ABCDEFGHIJKL.B ", 'A'},
      // The field is cut before the blank test: a blank past column 12 is
      // no blank inside the call sign.
      {"ABCDEFGHIJKLM N.B", "ABCDEFGHIJKL.B ", 'A'},
      // Passed over: no ".", nothing before it, a blank inside the call sign.
      {"W1ABC no dot", std::nullopt, 0},
      {"", std::nullopt, 0},
      {"..", std::nullopt, 0},
      {" . W1BBS", std::nullopt, 0},
      {".", std::nullopt, 0},
      {"W1 ABC.W1BBS", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    const std::optional<NormalisedLine> normalised = normalise_line(c.line);
    ASSERT_EQ(c.expected.has_value(), normalised.has_value()) << visible(c.line);
    if (!normalised) continue;
    EXPECT_EQ(*c.expected, normalised->text) << visible(c.line);
    EXPECT_EQ(c.first_code, normalised->first_code) << visible(c.line);
  }
}

TEST(BatchOf, FollowsTheBatchTable) {
  const std::pair<unsigned, std::size_t> cases[] = {
      {'0', 1}, {'9', 1}, {'A', 1}, {'J', 1}, {'K', 2}, {'L', 3}, {'M', 3}, {'N', 4}, {'V', 4},
      {'W', 5}, {'X', 6}, {'Z', 6}, {'/', 0}, {':', 0}, {'@', 0}, {'[', 0}, {'a', 0}, {0xC4, 0},
  };
  for (const auto& [code, batch] : cases) EXPECT_EQ(batch, batch_of(code)) << code;
}

}  // namespace
}  // namespace corvane
