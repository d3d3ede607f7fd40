// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Takes the request messages out of the request file one by one, strictly
// forward: the header line with the sender's call sign, the subject line and
// the forwarding ("R:") lines that give the sender's home BBS. A header is
// taken only at a message boundary (the start of the file, or after a line
// beginning with "/EX"), so body text can never name another sender.

#pragma once

#include <memory>

#include "common/text_lines.h"
#include "drovik/run_state.h"

namespace drovik {

class MessageReader {
 public:
  explicit MessageReader(std::unique_ptr<common::LineReader> lines);

  // Reads the next message and sets the request's return_address,
  // sender_name, subject and reply_header, and `state.progress`. Returns false
  // when the file ends before a header line. Throws ExecutionError 62 when the
  // file ends right after the header line.
  bool read_message(Platform& platform, RunState& state);

  bool at_end() { return lines_->at_end(); }
  std::uint64_t position() const { return lines_->position(); }

 private:
  std::unique_ptr<common::LineReader> lines_;
  bool at_boundary_ = true;
};

}  // namespace drovik
