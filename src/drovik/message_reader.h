// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Takes the request messages out of the request file one by one, strictly
// forward: the header line with the sender's call sign, the subject line and
// the forwarding ("R:") lines that give the sender's home BBS. A header is
// taken only at a message boundary (the start of the file, or after a line
// beginning with "/EX"), so body text can never name another sender.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/text_lines.h"
namespace drovik {

// One request message as the reader took it from the request file.
struct Message {
  // Sender's call sign, "@" and home BBS when one was found that a BBS can
  // route to.
  std::string return_address;
  std::string sender_name;   // first name from the callsign service, or empty
  std::string subject;       // subject line, upper-cased, untrimmed
  std::string reply_header;  // "SP " + return_address + " < " + reply_from
};

// Where the request file stands for a copy of what is not yet answered,
// should the run fail.
struct RequestProgress {
  // Offset of the header line of the message being handled; none before the
  // first header was taken.
  std::optional<std::uint64_t> message_start;
  // The message's reply has been written in full.
  bool reply_written = false;
  // The reader has read the message's own "/EX" line; `resume_at` is then
  // the offset just after it.
  bool end_of_message_read = false;
  std::uint64_t resume_at = 0;
};

// Looks up the sender's first name for `call_sign`, which it may change (the
// callsign service upper-cases it). The driver binds it to
// lookup_sender_name; tests pass their own.
using SenderLookup = std::function<void(std::string& call_sign, std::string& sender_name)>;

class MessageReader {
 public:
  MessageReader(std::unique_ptr<common::LineReader> lines, SenderLookup lookup_sender);

  // Reads the next message: its return_address, sender_name (through the
  // lookup, called once right after the header line), subject and
  // reply_header, whose sender is `reply_from`. Nothing when the file ends
  // before another header line. Throws ExecutionError 62 when the file ends
  // right after the header line or right after the subject line, and
  // whatever the file or the lookup throws.
  //
  // A line is a header only at a message boundary: the start of the file or
  // after the "/EX" line that ends the previous message. The subject line
  // never ends a message, whatever it holds: the message ends at the first
  // "/EX" line after it. No line is read for a message past that line.
  std::optional<Message> read_message(std::string_view reply_from);

  // Where the reading stands, for a copy of the unanswered messages.
  const RequestProgress& progress() const { return progress_; }
  // The reply to the message read last has been written in full.
  void mark_reply_written() { progress_.reply_written = true; }

  // True when no byte of the request file is left.
  bool at_end() { return lines_->at_end(); }
  // Offset of the first byte of the request file not yet read.
  std::uint64_t position() const { return lines_->position(); }

 private:
  struct Header {
    std::uint64_t offset;
    std::string call_sign;
  };

  bool find_header(Header& header);
  void read_body_line(std::string& line);
  std::string skip_blank_lines();
  std::optional<std::string> find_home_bbs(std::string first_line);

  std::unique_ptr<common::LineReader> lines_;
  SenderLookup lookup_sender_;
  // The last line read ended a message (or nothing was read yet): the next
  // line that passes the header test is a header.
  bool at_boundary_ = true;
  RequestProgress progress_;
};

// The sender's call sign when `line` passes the header test: the bytes from
// the second position after the first "<" up to the next blank, when there is
// at least one and a blank follows. Nothing otherwise.
std::optional<std::string_view> header_call_sign(std::string_view line);

// The home BBS named in a forwarding line: the word after its first "@",
// without one leading ":" and without trailing bytes of 32 or below. Empty
// when a blank follows the "@".
std::string home_bbs_of(std::string_view line);

}  // namespace drovik
