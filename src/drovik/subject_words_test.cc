// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/subject_words.h"

#include <gtest/gtest.h>

namespace drovik {
namespace {

using Words = std::array<std::string, 7>;

Words split(std::string_view subject) {
  Words words;
  words.fill("stale");
  split_subject(subject, words);
  return words;
}

TEST(SubjectWords, BlanksSeparateWords) {
  const struct {
    std::string subject;
    Words words;
  } cases[] = {
      {"S MA", {"S", "MA"}},
      {"   C  NEW   YORK  ", {"C", "NEW", "YORK"}},
      {"", {}},
      {"     ", {}},
      {"1 2 3 4 5 6 7 8 9", {"1", "2", "3", "4", "5", "6", "7"}},
      // A tab is no separator, and a word starting with it is never ended.
      {"\tH NY", {"\tHNY"}},
      {"H \x01 NY", {"H", "\x01NY"}},
      {"Z \xe9t\xe9 01101", {"Z", "\xe9t\xe9", "01101"}},  // bytes above 7Fh are characters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.words, split(c.subject)) << c.subject;
  }
}

}  // namespace
}  // namespace drovik
