// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the folding of names to ASCII: the table's letters, punctuation,
// invalid UTF-8 and characters the table does not know.

#include "callsignd/text_folding.h"

#include <gtest/gtest.h>

namespace callsignd {
namespace {

TEST(TextFolding, FoldsByTheTable) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  } const cases[] = {
      {"\xC3\x89lise C\xC3\xB4t\xC3\xA9", "Elise Cote"},
      {"S\xC3\xB8ren", "Soren"},
      {"Stra\xC3\x9F"
       "e",
       "Strasse"},
      {"\xC3\x86sir \xC3\xA6on", "AEsir aeon"},
      {"Jean-Fran\xC3\xA7ois Lef\xC3\xA8"
       "bvre",
       "Jean-Francois Lefebvre"},
      {"Do\xC3\xB1"
       "a Ana",
       "Dona Ana"},
      {"\xC3\x9E\xC3\xB3r", "THor"},
      {"\xC5\x81\xC3\xB3"
       "d\xC5\xBA",
       "Lodz"},                                    // U+0141, U+017A
      {"\xC5\x92uvre \xC5\x93il", "OEuvre oeil"},  // U+0152, U+0153
      {"\xC5\xBF", "s"},                           // U+017F, the table's last entry
      {"\xC3\x80", "A"},                           // U+00C0, its first
      {"O\xE2\x80\x99"
       "Brien",
       "O'Brien"},  // right single quote
      {"\xE2\x80\x9C"
       "Bob\xE2\x80\x9D",
       "\"Bob\""},                                  // double quotes
      {"Smith\xE2\x80\x93Jones", "Smith-Jones"},    // en dash
      {"Anne\xC2\xA0Marie", "Anne Marie"},          // no-break space
      {"e\xCC\x81t\xC3\xA9", "ete"},                // a combining accent is dropped
      {"Tokyo \xE6\x9D\xB1\xE4\xBA\xAC", "Tokyo"},  // unknown characters dropped
      {"x \xC3\x97 y \xC3\xB7 z", "x  y  z"},       // times and divide fold to nothing
      // Text that is not UTF-8 is Windows-1252, of which Latin-1 is a part.
      {"Ren\xE9"
       "e",
       "Renee"},
      {"C\xC9"
       "CILE",
       "CECILE"},
      {"A\xD1"
       "ASCO",
       "ANASCO"},
      {"O\x92"
       "Brien \x93"
       "Bob\x94 \x8A"
       "ibenik",
       "O'Brien \"Bob\" Sibenik"},  // its quotes and letters at 80h to 9Fh
      {"a\x80"
       "b\xBF"
       "c",
       "abc"},  // stray continuation bytes
      {"\xC0\xAF"
       "x",
       "Ax"},  // no UTF-8 (an overlong form): the bytes as Windows-1252
      {"\xED\xA0\x80"
       "y",
       "i y"},                              // a surrogate is no UTF-8 either
      {"\xF0\x9F\x93\xBB radio", "radio"},  // four-byte character
      {"ab\xC3", "abA"},                    // nor is a sequence cut at the end
      {"tab\there\r\n", "tab here"},        // controls become blanks, trimmed
      {"  padded  ", "padded"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, fold_to_ascii(c.input)) << c.input;
  }
}

TEST(TextFolding, NeverLeavesANonAsciiOrControlByte) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  for (const char c : fold_to_ascii(every_byte + "\xC3\xA9\xE2\x80\x94")) {
    const auto value = static_cast<unsigned char>(c);
    EXPECT_TRUE(value >= 0x20 && value < 0x7F) << static_cast<int>(value);
  }
}

}  // namespace
}  // namespace callsignd
