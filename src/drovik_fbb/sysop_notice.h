// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The message that tells the sysop, through the BBS itself, why a request
// was not answered and where it is kept. Its text holds what the failure
// left (an ERROR.LOG record, the set-up check's errors), made safe for the
// BBS's import: no control bytes, no line beginning with "/", and lines
// short enough that the BBS never splits them.

#pragma once

#include <string>
#include <vector>

namespace drovik_fbb {

struct Notice {
  std::string sysop;  // the addressee
  std::string from;   // the sender; left out when longer than the BBS takes
  std::string subject;
  std::vector<std::string> lines;
};

// The message in the BBS's import form, lines ending in CR LF, "/EX" last.
std::string compose_notice(const Notice& notice);

// `text` made safe for one line of a message body: bytes below 32 become
// blanks.
std::string printable(std::string_view text);

}  // namespace drovik_fbb
