// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Names and places as the service serves them: plain ASCII, so that a reply
// window never ends inside a character. Text from the public sources is
// decoded as UTF-8, or as Windows-1252 where it is not UTF-8 (the licence
// file does not say which it is, and holds both), and folded to ASCII by a
// fixed table (É to E, ß to ss), never by the locale.

#pragma once

#include <string>
#include <string_view>

namespace callsignd {

// `text` decoded as UTF-8 when the whole text is valid UTF-8, else as
// Windows-1252 (of which Latin-1 is a part), and folded to printable ASCII:
// ASCII letters, digits and punctuation stay; the accented Latin letters of
// U+00C0 to U+017F become their base letters (æ gives ae, Þ gives TH);
// no-break spaces, typographic quotes and dashes become their ASCII forms
// (U+2019 gives an apostrophe); control characters become blanks; every
// other character is dropped. Leading and trailing blanks are removed.
std::string fold_to_ascii(std::string_view text);

}  // namespace callsignd
