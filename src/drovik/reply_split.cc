// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Reply splitting: after each matched entry, the size limit is checked, a
// part break goes in when the part is full, and text past 10000 bytes moves
// to the spool file, which write_reply later takes back into the reply.

#include "drovik/reply_split.h"

#include <memory>
#include <string>
#include <string_view>

#include "common/byte_text.h"
#include "common/numbers.h"

namespace drovik {
namespace {

constexpr std::size_t kSpoolThreshold = 10000;

// The limits are reals (a rules file's factor scales them), so lengths are
// compared as reals.
double length_of(const std::string& text) { return static_cast<double>(text.size()); }

void add_line(std::string& text, std::string_view line) {
  text += line;
  text += common::kCrLf;
}

// True when the reply, what was spooled included, is past the sender's
// limit; the notice then ends it and the search stops, so the sender is told
// to continue rather than losing records without a word.
bool enforce_size_limit(std::string_view bbs_call, const Request& request, std::string& reply_text,
                        SplitState& split) {
  if (static_cast<double>(split.spooled_bytes) + length_of(reply_text) <=
      request.limits.reply_size_limit) {
    return false;
  }
  split.spool_state = SpoolState::kSizeExceeded;
  add_line(reply_text, "");
  add_line(reply_text, "The information you have requested has exceeded the filesize based on");
  add_line(reply_text,
           "on your Hierarchial address as determined by the sysop at " + std::string(bbs_call));
  add_line(reply_text,
           "If you did not receive the data needed, narrow your criteria and re-submit");
  add_line(reply_text, "");
  return true;
}

// Ends the current BBS message and starts the next part with its own header
// and a "Tessel #" subject. Numbers carry the blank of their sign, which is
// why "split" is followed by two blanks.
void insert_part_break(const Request& request, std::string& reply_text, bool add_blank,
                       SplitState& split) {
  if (length_of(reply_text) < split.next_split_at) return;
  split.next_split_at += request.limits.split_size;
  if (add_blank) reply_text += common::kCrLf;
  split.part_number += 1;
  const std::string part = common::format_number(static_cast<double>(split.part_number));
  add_line(reply_text, "Continued in split " + part);
  add_line(reply_text, "/EX");
  add_line(reply_text, request.message.reply_header);
  add_line(reply_text, "Tessel #" + part + "  > " + request.message.subject);
  add_line(reply_text, "Continued from split " +
                           common::format_number(static_cast<double>(split.part_number - 1)));
  add_line(reply_text, "");
}

// Moves the text held in memory to the spool, the first time to a fresh
// one.
void spool_out(std::string& reply_text, SplitState& split, const SpoolSink& spool) {
  if (reply_text.size() <= kSpoolThreshold) return;
  const bool fresh = split.spool_state == SpoolState::kNothingSpooled;
  split.spooled_bytes += spool(reply_text, fresh);
  split.spool_state = SpoolState::kSpooling;
  reply_text.clear();
}

}  // namespace

SplitState split_reply_text(std::string_view bbs_call, const Request& request,
                            std::string& reply_text, bool add_blank, SplitState split,
                            const SpoolSink& spool) {
  if (enforce_size_limit(bbs_call, request, reply_text, split)) return split;
  insert_part_break(request, reply_text, add_blank, split);
  spool_out(reply_text, split, spool);
  return split;
}

}  // namespace drovik
