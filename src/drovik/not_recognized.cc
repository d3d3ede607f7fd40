// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The fixed reply to a request of unknown type: it quotes the subject and
// points to the help request. Its layout differs from write_reply's on
// purpose: no empty line after the subject, "Sorry, " with a comma, and the
// plain trailer line without rotation.

#include "drovik/not_recognized.h"

#include <string>

#include "drovik/reply_writer.h"
#include "drovik/sender_name.h"

namespace drovik {

std::string not_recognized_reply(std::string_view bbs_call, std::string_view trailer_line,
                                 const Request& request) {
  std::string message;
  add_reply_line(message, request.message.reply_header);
  add_reply_line(message, "Not recognized > " + request.message.subject);
  if (has_name(request.message.sender_name)) {
    add_reply_line(message, "Sorry, " + request.message.sender_name);
  }
  add_reply_line(message, "QUERYX@" + std::string(bbs_call) +
                              " has found a message from you we cannot process ");
  add_reply_line(message, "");
  add_reply_line(message, "  Possibly your request is not formatted properly, please try again");
  add_reply_line(message, "  or Send Subject W for files available or I for help ");
  add_reply_line(message, "");
  add_reply_line(message, trailer_line);
  add_reply_line(message, "");
  add_reply_line(message, "/EX");
  return message;
}

}  // namespace drovik
