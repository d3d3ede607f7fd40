// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Names and places as the service serves them: plain ASCII, so that a reply
// window never ends inside a character. Text from the public sources is
// decoded as UTF-8 and folded to ASCII by a fixed table (É to E, ß to ss),
// never by the locale.

#pragma once

#include <string>
#include <string_view>

namespace callsignd {

// `text` decoded as UTF-8 and folded to printable ASCII: ASCII letters,
// digits and punctuation stay; the accented Latin letters of U+00C0 to
// U+017F become their base letters (æ gives ae, Þ gives TH); no-break
// spaces, typographic quotes and dashes become their ASCII forms; control
// characters become blanks; bytes that are not valid UTF-8 and every other
// character are dropped. Leading and trailing blanks are removed.
std::string fold_to_ascii(std::string_view text);

}  // namespace callsignd
