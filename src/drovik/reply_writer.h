// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Composes one reply message in the BBS import layout and appends it to the
// reply file, or to the hold file of a held sender. The message is built
// whole in memory and appended in one piece: the BBS never imports a
// message without its "/EX".

#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_system.h"
#include "drovik/request.h"
#include "drovik/run_state.h"

namespace drovik {

// What a reply says of its request, as the subject line's first words.
enum class ReplyKind { kAccepted, kRejected, kTruncated, kNoneFound };

// "Accepted > ", "Rejected > ", "Truncated > " or "None found > ".
std::string_view reply_kind_prefix(ReplyKind kind);

struct ReplyOptions {
  bool rotate_trailer = false;    // the trailer line gets the next ROTATE.TRL line
  bool fixed_body = false;        // the fixed body text of greeting_kind goes in
  bool dashed_last_line = false;  // a line of 79 "-" stands in for the trailer line
};

// The pieces of one reply.
struct ReplyParts {
  std::string to_address;                       // addressee of a custom header, used with from_call
  std::string from_call;                        // empty: the header is the request's reply_header
  ReplyKind reply_kind = ReplyKind::kAccepted;  // its prefix and the subject...
  std::optional<std::string> subject_line;      // ...unless this line is given
  // "1" Hello, a number above 1 Sorry; with fixed_body also the body text:
  // "1", "2", "3" or free text.
  std::string greeting_kind;
  std::string body_text;
  std::string extra_text;
  std::array<std::string, 2> append_files;  // names of text files to add, or empty
  ReplyOptions options;
};

// Appends one reply message to reply_destination(): header, subject line,
// greeting, the fixed body text, the spooled text when there is a spool
// file (without its final LF), body_text, extra_text, the contents of the
// two append files, the trailer line (rotated first with rotate_trailer) or
// a dashed line, and "/EX". A missing append file is created empty; one that
// cannot be read goes in by its name, or with the lines read so far, and the
// second is then not read. Afterwards the spool file is deleted and
// trailer_line is the banner again.
// When the reply or the spool file cannot be read or written, the reply
// file is left as it was, the spool file stays, and the failure is thrown.
void write_reply(common::FileSystem& files, RunState& state, const Request& request,
                 const ReplyParts& parts);

// Adds `text` and CR LF, even on Linux, because the BBS imports it. `text`
// may hold CR LF pairs of its own and so be several lines of the file.
void add_reply_line(std::string& message, std::string_view text);

// The file replies to a sender with `limits` go to: the hold file
// (split_size without blank + ".OUT") when the sender is held, else
// `reply_file`.
std::string reply_destination(const std::string& reply_file, const SizeLimits& limits);

}  // namespace drovik
