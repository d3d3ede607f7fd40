// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The fixed reply to a request of unknown type: it quotes the subject and
// points to the help request. Its layout differs from write_reply's on
// purpose: no empty line after the subject, "Sorry, " with a comma, and the
// plain trailer line without rotation.

#include "drovik/not_recognized.h"

#include <string>

#include "common/byte_text.h"
#include "common/file_system.h"
#include "drovik/reply_writer.h"

namespace drovik {
namespace {

void write_explanation(const RunState& state, common::WritableFile& out) {
  const Request& request = state.request;
  write_reply_line(out, request.reply_header);
  write_reply_line(out, "Not recognized > " + request.subject);
  // Names of blanks only are no names.
  if (common::compares_greater(request.sender_name, "  ")) {
    write_reply_line(out, "Sorry, " + request.sender_name);
  }
  write_reply_line(
      out, "QUERYX@" + state.config.bbs_call + " has found a message from you we cannot process ");
  write_reply_line(out, "");
  write_reply_line(out, "  Possibly your request is not formatted properly, please try again");
  write_reply_line(out, "  or Send Subject W for files available or I for help ");
  write_reply_line(out, "");
  write_reply_line(out, state.trailer_line);
  write_reply_line(out, "");
  write_reply_line(out, "/EX");
}

}  // namespace

void send_not_recognized(Platform& platform, RunState& state, std::string& status) {
  status = "Not recognized ";
  state.last_file_opened = state.reply_file;
  common::append_whole(platform.files, state.reply_file,
                       [&](common::WritableFile& out) { write_explanation(state, out); });
}

}  // namespace drovik
