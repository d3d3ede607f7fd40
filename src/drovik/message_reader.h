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
#include "drovik/run_state.h"

namespace drovik {

// Looks up the sender's first name for `call_sign`, which it may change (the
// callsign service upper-cases it). The driver binds it to
// lookup_sender_name; tests pass their own.
using SenderLookup = std::function<void(std::string& call_sign, std::string& sender_name)>;

class MessageReader {
 public:
  MessageReader(std::unique_ptr<common::LineReader> lines, SenderLookup lookup_sender);

  // Reads the next message: sets the request's return_address, sender_name
  // (through the lookup, called once right after the header line), subject
  // and reply_header, and keeps `state.progress` up to date. Returns false
  // when the file ends before another header line. Throws ExecutionError 62
  // when the file ends right after the header line or right after the
  // subject line, and whatever the file or the lookup throws.
  //
  // A line is a header only at a message boundary: the start of the file or
  // after the "/EX" line that ends the previous message. No line is read for
  // a message past its own "/EX" line.
  //
  // The reader reaches the platform only through the lookup it was given;
  // `platform` is the run's, taken so that every step of a run is called
  // alike.
  bool read_message(Platform& platform, RunState& state);

  bool at_end() { return lines_->at_end(); }
  std::uint64_t position() const { return lines_->position(); }

 private:
  struct Header {
    std::uint64_t offset;
    std::string call_sign;
  };

  bool find_header(RequestProgress& progress, Header& header);
  void read_body_line(RequestProgress& progress, std::string& line);
  std::string skip_blank_lines(RequestProgress& progress);
  std::optional<std::string> find_home_bbs(RequestProgress& progress, std::string first_line);

  std::unique_ptr<common::LineReader> lines_;
  SenderLookup lookup_sender_;
  // The last line read ended a message (or nothing was read yet): the next
  // line that passes the header test is a header.
  bool at_boundary_ = true;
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
