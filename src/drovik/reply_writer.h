// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Composes one reply message in the BBS import layout and appends it to the
// reply file, or to the hold file of a held sender. A reply that cannot be
// written whole is taken back out: the BBS never imports a message without
// its "/EX".

#pragma once

#include <string>
#include <string_view>

#include "common/file_system.h"
#include "drovik/run_state.h"

namespace drovik {

// The pieces of one reply; write_reply empties them all.
struct ReplyParts {
  std::string to_address;     // addressee of a custom header, used with from_call
  std::string from_call;      // empty: the header is reply_header
  std::string reply_kind;     // "1" Accepted, "2" Rejected, "3" Truncated, "4" None found,
                              // or the subject line itself
  std::string greeting_kind;  // "1" Hello, above 1 Sorry, or free text for option H
  std::string body_text;
  std::string extra_text;
  std::string append_file_1;  // name of a text file to add, or empty
  std::string append_file_2;
  std::string options;  // "R" rotate the trailer, "H" fixed body text, "NV" dashed last line
};

// Appends one reply message to reply_destination(): header, subject line,
// greeting, the fixed body text (option H), DAT.TMP when it exists (copied
// in blocks, without its final LF), body_text, extra_text, the two append
// files, the trailer line (rotated first with option R) or a dashed line
// (option NV), and "/EX". A missing append file is created empty; one that
// cannot be read goes in by its name, or with the lines read so far, and
// the second is then not read. Afterwards DAT.TMP is deleted, `parts` are
// empty and trailer_line is the banner again.
// When the reply or the spool file cannot be read or written, the reply
// file is left as it was before, DAT.TMP stays, and the failure is thrown.
void write_reply(Platform& platform, RunState& state, ReplyParts& parts);

// Writes `text` and CR LF, even on Linux, because the BBS imports it. `text`
// may hold CR LF pairs of its own and so be several lines of the file.
void write_reply_line(common::WritableFile& out, std::string_view text);

// The file a reply to the current sender goes to: the hold file (split_size
// without blank + ".OUT") when the sender is held, else the reply file.
std::string reply_destination(const RunState& state);

}  // namespace drovik
