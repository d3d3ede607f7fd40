// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The words of a request's subject line. Only blanks separate words; a word
// that does not compare greater than a blank (one starting with a control
// byte, such as a tab) is not ended by a blank and grows to the end.

#pragma once

#include <array>
#include <string>
#include <string_view>

namespace drovik {

// Splits `subject` into at most seven words; the rest of the subject is
// ignored. Unused words are empty.
void split_subject(std::string_view subject, std::array<std::string, 7>& words);

}  // namespace drovik
