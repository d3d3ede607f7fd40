// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the subject split: which bytes separate words, how many words
// count, and what becomes of words that start with a control byte.

#include "drovik/subject_words.h"

#include <gtest/gtest.h>

#include <vector>

namespace drovik {
namespace {

struct SplitCase {
  std::string_view subject;
  std::vector<std::string_view> words;  // the rest are empty
};

TEST(SplitSubject, SplitsAtRunsOfBlanksOnly) {
  using namespace std::literals;
  const SplitCase cases[] = {
      {"S MA", {"S", "MA"}},
      {"   S    MA   ", {"S", "MA"}},
      {"", {}},
      {"      ", {}},
      {"A B C D E F G H I", {"A", "B", "C", "D", "E", "F", "G"}},
      {"A B C D E F G\tH I", {"A", "B", "C", "D", "E", "F", "G\tH"}},
      // A word that starts below the blank is never ended by one.
      {"\tS MA", {"\tSMA"}},
      {"H \x01NY X", {"H", "\x01NYX"}},
      {"H \0NY X"sv, {"H", "\0NYX"sv}},
      {"S\tMA NY", {"S\tMA", "NY"}},
      // Bytes of 80h and above are above the blank.
      {"\xC4NY \xFF", {"\xC4NY", "\xFF"}},
      {"INFO", {"INFO"}},
  };
  for (const SplitCase& c : cases) {
    std::array<std::string, 7> words;
    words.fill("left over");
    split_subject(c.subject, words);
    std::vector<std::string_view> expected = c.words;
    expected.resize(words.size());
    EXPECT_EQ(std::vector<std::string_view>(words.begin(), words.end()), expected) << c.subject;
  }
}

}  // namespace
}  // namespace drovik
