// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The request file FBB hands its server: "SP QUERYX < SENDER" LF (no route,
// no BID, nothing after the sender's call sign), the subject LF, the stored
// text in CR LF lines, an LF-only empty line and "/EX" LF.

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drovik_fbb {

struct FbbHeader {
  std::string addressee;  // the server's name, upper-cased
  std::string sender;     // the sender's call sign, upper-cased
};

// The addressee and sender of a header line "SP NAME < CALL"; nothing for a
// line of another form.
std::optional<FbbHeader> parse_fbb_header(std::string_view line);

// The header line as the request server reads headers: a blank after the
// sender's call sign, which FBB does not write. A line that ends with a
// blank already is left as it is. `line` is without its line end.
std::string with_header_blank(std::string_view line);

// True when answering would mail the service itself: the sender is the
// server's own name or the reply sender, whose replies FBB would hand to
// the server again without end.
bool is_own_mail(const FbbHeader& header, std::string_view reply_from);

// A stem for the request server's file names from the server's name:
// letters and digits, at most 8; "QUERYX" when nothing is left.
std::string file_stem_for(std::string_view server_name);

}  // namespace drovik_fbb
