// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Reply composition: the subject from the reply kind, the append files read
// into text, the rotated trailer, the spooled text taken back, and the whole
// message appended to the reply or hold file.

#include "drovik/reply_writer.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "common/byte_text.h"
#include "common/execution_error.h"
#include "common/numbers.h"
#include "common/text_lines.h"
#include "drovik/spool_file.h"
#include "drovik/trailer_rotation.h"

namespace drovik {
namespace {

constexpr std::size_t kDashedLineLength = 79;

std::string subject_line(const Request& request, const ReplyParts& parts) {
  if (parts.subject_line) return *parts.subject_line;
  return std::string(reply_kind_prefix(parts.reply_kind)) + request.message.subject;
}

// The file's lines joined with CR LF. A missing file is created empty and
// gives nothing. False when the file could not be read; `text` then holds
// the name, or the lines read so far, and goes into the reply as it is.
bool read_append_file(common::FileSystem& files, const std::string& name, std::string& text) {
  try {
    files.open_write(name, common::WriteMode::kAppend)->close();
    const std::unique_ptr<common::LineReader> lines = common::open_lines(files, name);
    text.clear();
    while (!lines->at_end()) {
      text += lines->read_line();
      if (!lines->at_end()) text += common::kCrLf;
    }
  } catch (const common::ExecutionError&) {
    return false;
  }
  return true;
}

// The contents of the append files; a failure in the first leaves the
// second unread, which then goes in by its name.
std::array<std::string, 2> read_append_files(common::FileSystem& files, const ReplyParts& parts) {
  std::array<std::string, 2> texts = parts.append_files;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].empty()) continue;
    if (!read_append_file(files, parts.append_files[i], texts[i])) break;
  }
  return texts;
}

void add_header(const Request& request, const ReplyParts& parts, std::string& message) {
  if (parts.from_call.empty()) {
    add_reply_line(message, request.message.reply_header);
  } else {
    add_reply_line(message, "SP " + parts.to_address + " < " + parts.from_call);
  }
  add_reply_line(message, subject_line(request, parts));
  add_reply_line(message, "");
}

// "01" greets nobody: it is not "1", and its value is not above 1.
void add_greeting(const Request& request, const ReplyParts& parts, std::string& message) {
  const std::string& name = request.message.sender_name;
  if (name.empty()) return;
  if (parts.greeting_kind == "1") {
    add_reply_line(message, "Hello " + name);
    add_reply_line(message, "");
  } else if (common::parse_number(parts.greeting_kind) > 1) {
    add_reply_line(message, "Sorry " + name);
    add_reply_line(message, "");
  }
}

void add_fixed_body(const ReplyParts& parts, std::string& message) {
  const std::string& kind = parts.greeting_kind;
  if (kind == "1") {
    add_reply_line(message, "Here is the information you requested");
    add_reply_line(message, "");
  } else if (kind == "2") {
    add_reply_line(message, "No information was found that matched your search criteria");
  } else if (kind == "3") {
    add_reply_line(message, "The sysop has not provided the requested file at this time");
  } else if (!kind.empty()) {
    add_reply_line(message, kind);
  }
}

void add_closing(const RunState& state, const ReplyParts& parts,
                 const std::array<std::string, 2>& append_texts, std::string& message) {
  add_reply_line(message, parts.body_text);
  if (!parts.extra_text.empty()) add_reply_line(message, parts.extra_text);
  for (const std::string& text : append_texts) {
    if (!text.empty()) add_reply_line(message, text);
  }
  if (parts.options.dashed_last_line) {
    add_reply_line(message, std::string(kDashedLineLength, '-'));
  } else {
    add_reply_line(message, state.trailer_line);
  }
  add_reply_line(message, "/EX");
}

}  // namespace

std::string_view reply_kind_prefix(ReplyKind kind) {
  switch (kind) {
    case ReplyKind::kAccepted:
      return "Accepted > ";
    case ReplyKind::kRejected:
      return "Rejected > ";
    case ReplyKind::kTruncated:
      return "Truncated > ";
    case ReplyKind::kNoneFound:
      return "None found > ";
  }
  return {};
}

void write_reply(common::FileSystem& files, RunState& state, const Request& request,
                 const ReplyParts& parts) {
  const std::array<std::string, 2> append_texts = read_append_files(files, parts);
  if (parts.options.rotate_trailer) {
    state.trailer_line = rotate_trailer(files, state.config.data_dir, state.banner);
  }
  std::string message;
  add_header(request, parts, message);
  add_greeting(request, parts, message);
  if (parts.options.fixed_body) add_fixed_body(parts, message);
  const bool spooled = take_spooled_text(files, message);
  add_closing(state, parts, append_texts, message);

  const std::string destination = reply_destination(state.reply_file, request.limits);
  state.reply_files.append(files, destination, message);
  // The spool file goes only once its text is safely in the reply; should
  // the reply fail, the run's clean-up removes it.
  if (spooled) remove_spool_file(files);
  state.trailer_line = state.banner;
}

void add_reply_line(std::string& message, std::string_view text) {
  message += text;
  message += common::kCrLf;
}

std::string reply_destination(const std::string& reply_file, const SizeLimits& limits) {
  if (limits.hold_reply) return common::format_number_bare(limits.split_size) + ".OUT";
  return reply_file;
}

}  // namespace drovik
