// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The request file as the BBS exports it: per message a header line naming
// the sender after "<", the subject line, blank lines, the forwarding block
// whose last "R:" line names the sender's home BBS, the body and "/EX". The
// reader reads only the lines it needs; the next header search skips the
// rest of a message up to its "/EX" line.

#include "drovik/message_reader.h"

#include <utility>

#include "common/byte_text.h"
#include "drovik/bbs_address.h"

namespace drovik {
namespace {

// Empty, all blanks, or a control byte as the first non-blank byte: the
// lines between the subject and the forwarding block.
bool is_blank_line(std::string_view line) {
  const std::string_view rest = common::trim_leading_blanks(line);
  return rest.empty() || common::byte_value(rest.front()) <= ' ';
}

bool has_forwarding_mark(std::string_view line) { return line.find("R:") != line.npos; }

bool has_address_mark(std::string_view line) { return line.find('@') != line.npos; }

}  // namespace

std::optional<std::string_view> header_call_sign(std::string_view line) {
  const std::size_t lt = line.find('<');
  if (lt == line.npos) return std::nullopt;
  // The byte after "<" is normally a blank and is skipped whatever it is.
  const std::size_t start = lt + 2;
  if (start >= line.size()) return std::nullopt;
  const std::size_t blank = line.find(' ', start);
  if (blank == line.npos || blank == start) return std::nullopt;
  return line.substr(start, blank - start);
}

std::string home_bbs_of(std::string_view line) {
  const std::size_t at = line.find('@');
  if (at == line.npos) return {};
  std::string_view home = line.substr(at + 1);
  home = home.substr(0, home.find(' '));
  if (!home.empty() && home.front() == ':') home.remove_prefix(1);
  while (!home.empty() && common::byte_value(home.back()) <= ' ') home.remove_suffix(1);
  return std::string(home);
}

MessageReader::MessageReader(std::unique_ptr<common::LineReader> lines, SenderLookup lookup_sender)
    : lines_(std::move(lines)), lookup_sender_(std::move(lookup_sender)) {}

std::optional<Message> MessageReader::read_message(std::string_view reply_from) {
  Header header;
  if (!find_header(header)) return std::nullopt;
  progress_ = RequestProgress{};
  progress_.message_start = header.offset;

  Message message;
  std::string call_sign = std::move(header.call_sign);
  lookup_sender_(call_sign, message.sender_name);

  // The subject line is the request itself, whatever it holds: even one
  // reading "/EX" does not end the message, so the lines after it can never
  // be taken for another sender's header.
  std::string subject;
  lines_->read_line(subject);
  message.subject = common::to_upper_ascii(subject);

  const std::optional<std::string> home = find_home_bbs(skip_blank_lines());
  message.return_address = std::move(call_sign);
  // A home BBS no BBS can route to would lose the reply: it then waits here.
  if (home && is_bbs_address(*home)) message.return_address += "@" + *home;
  message.reply_header = "SP " + message.return_address + " < " + std::string(reply_from);
  return message;
}

// Skips the rest of the previous message up to its "/EX" line, then takes
// the first line that passes the header test.
bool MessageReader::find_header(Header& header) {
  std::string line;
  while (!lines_->at_end()) {
    if (!at_boundary_) {
      read_body_line(line);
      continue;
    }
    const std::uint64_t offset = lines_->position();
    lines_->read_line(line);
    if (const auto call_sign = header_call_sign(line)) {
      header = {offset, std::string(*call_sign)};
      at_boundary_ = false;
      return true;
    }
  }
  return false;
}

// Reads a line of the current message (never at a boundary) and notes
// where the message ends.
void MessageReader::read_body_line(std::string& line) {
  lines_->read_line(line);
  if (!common::is_end_of_message(line)) return;
  at_boundary_ = true;
  progress_.end_of_message_read = true;
  progress_.resume_at = lines_->position();
}

// The first line after the subject that is not blank, or the last line of
// the file. At least one line is always read.
std::string MessageReader::skip_blank_lines() {
  std::string line;
  while (!at_boundary_) {
    read_body_line(line);
    if (lines_->at_end() || !is_blank_line(line)) break;
  }
  return line;
}

// The home BBS from the last line of the forwarding block that starts with
// `first_line`, or nothing when there is no address. An "R:" line that is
// the last line of the file does not count; the first line always does.
std::optional<std::string> MessageReader::find_home_bbs(std::string first_line) {
  if (!has_address_mark(first_line)) return std::nullopt;
  std::string last = std::move(first_line);
  std::string line;
  while (!at_boundary_ && !lines_->at_end()) {
    read_body_line(line);
    if (at_boundary_ || !has_forwarding_mark(line)) break;
    if (!lines_->at_end()) last = line;
  }
  if (!has_address_mark(last)) return std::nullopt;
  return home_bbs_of(last);
}

}  // namespace drovik
