// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The lookup record: the line the builder writes and the three rules by
// which the request server reads any line, well-formed or not.

#include "common/lookup_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/clock.h"

namespace common {
namespace {

TEST(LookupRecord, FormatLaysOutColumns) {
  EXPECT_EQ(
      format_lookup_record("N0CALL", ".N0BOARD.#REG.MA.USA.NA", "SPRINGFIELD MA 01101", "940315"),
      "N0CALL      .N0BOARD.#REG.MA.USA.NA  { SPRINGFIELD MA 01101 } 940315");
  EXPECT_EQ(format_lookup_record("N0CALL", ".N0BOARD.#REG.MA.USA.NA", "", "940315"),
            "N0CALL      .N0BOARD.#REG.MA.USA.NA  940315");
  EXPECT_EQ(format_lookup_record("ABCDEFGHIJKLMN", ".B", "", "010203"), "ABCDEFGHIJKL.B  010203");
  EXPECT_EQ(build_date_stamp(LocalTime{1994, 3, 15, 23, 59, 59}), "940315");
  EXPECT_EQ(build_date_stamp(LocalTime{2007, 12, 1, 0, 0, 0}), "071201");
}

TEST(LookupRecord, HierarchicalPartRunsFromFirstPointToBlank) {
  struct Case {
    const char* line;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"N0CALL      .N0BOARD.#REG.MA.USA.NA  { SPRINGFIELD MA 01101 } 940315",
       ".N0BOARD.#REG.MA.USA.NA."},
      {"ABCDEFGHIJKL.N0BOARD.#REG.MA 940315", ".N0BOARD.#REG.MA."},  // no blank before "."
      {"N0CALL .END", ".END."},
      {"N0CALL .", ".."},
      {"N0.CALL .N0BOARD", ".CALL."},  // only the first point counts
      {"  .A B.C", ".A."},
      {"N0CALL N0BOARD 940315", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hierarchical_part(c.line), c.expected) << '"' << c.line << '"';
  }
}

TEST(LookupRecord, PlaceWindowSkipsByteAfterBraceAndTakesByteAfterClose) {
  struct Case {
    const char* line;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"N0CALL      .N0BOARD.#REG.MA.USA.NA  { SPRINGFIELD MA 01101 } 940315",
       "SPRINGFIELD MA 01101 } "},
      {"X .B {NEW YORK NY} 9", "EW YORK NY} "},  // no blank after "{": the first letter is lost
      {"X { AB }", "AB }"},                      // the line ends first
      {"X { AB } ", "AB } "},
      {"X {}Y rest", "Y"},
      {"X {}", ""},
      {"X { A } { B }", "A } "},
      {"X } { A", std::nullopt},
      {"X { A", std::nullopt},
      {"X A }", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> window = place_window(c.line);
    const std::optional<std::string> got =
        window ? std::optional<std::string>(*window) : std::nullopt;
    EXPECT_EQ(got, c.expected) << '"' << c.line << '"';
  }
}

TEST(LookupRecord, ListableWhenFirstByteAboveNineAndLastNotPoint) {
  struct Case {
    const char* line;
    bool expected;
  };
  const Case cases[] = {
      {"N0CALL      .N0BOARD.#REG.MA.USA.NA  940315", true},
      {"   N0CALL .B 940315   ", true},
      {"9A1AA .B 940315", false},
      {":COLON .B", true},  // ":" is the byte after "9"
      {"/SLASH .B", false},
      {"!BANG .B", false},
      {"\x01CTRL .B", false},
      {"\xc9T\xc9 .B", true},  // a byte of 80h or above counts as above "9"
      {"N0CALL .N0BOARD.", false},
      {"N0CALL .N0BOARD.   ", false},
      {"N0CALL", true},
      {".", false},
      {"   ", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_listable(c.line), c.expected) << '"' << c.line << '"';
  }
}

}  // namespace
}  // namespace common
