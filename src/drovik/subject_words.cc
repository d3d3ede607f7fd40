// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The subject split: runs of blanks separate words, and only blanks do. A
// word is complete at a blank only when it compares greater than a single
// blank, so a word that starts with a control byte swallows the rest.

#include "drovik/subject_words.h"

#include "common/byte_text.h"

namespace drovik {

void split_subject(std::string_view subject, std::array<std::string, 7>& words) {
  for (std::string& word : words) word.clear();
  std::size_t i = 0;
  std::size_t pos = 0;
  for (;;) {
    // The run up to the next blank, or to the end, which acts as one more blank.
    const std::size_t blank = subject.find(' ', pos);
    words[i].append(subject.substr(pos, blank == subject.npos ? subject.npos : blank - pos));
    if (common::compares_greater(words[i], " ") && ++i == words.size()) return;
    if (blank == subject.npos) return;
    pos = blank + 1;
  }
}

}  // namespace drovik
