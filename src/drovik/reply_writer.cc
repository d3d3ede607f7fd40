// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Reply composition: the subject from the reply kind, the append files read
// into text, the rotated trailer, then one whole message appended to the
// reply or hold file, with the spool file copied in front of the body.

#include "drovik/reply_writer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/byte_text.h"
#include "common/execution_error.h"
#include "common/file_system.h"
#include "common/numbers.h"
#include "common/text_lines.h"
#include "drovik/reply_split.h"
#include "drovik/trailer_rotation.h"

namespace drovik {
namespace {

constexpr std::size_t kSpoolBlock = 10000;
constexpr std::size_t kDashedLineLength = 79;

struct ReplyKind {
  std::string_view kind;
  std::string_view prefix;
};
constexpr std::array<ReplyKind, 4> kReplyKinds = {{
    {"1", "Accepted > "},
    {"2", "Rejected > "},
    {"3", "Truncated > "},
    {"4", "None found > "},
}};

bool has_option(const ReplyParts& parts, std::string_view letters) {
  return parts.options.find(letters) != std::string::npos;
}

// A known kind becomes its prefix and the subject; anything else is the
// subject line as it stands.
void make_subject_line(const RunState& state, std::string& reply_kind) {
  for (const ReplyKind& kind : kReplyKinds) {
    if (reply_kind == kind.kind) {
      reply_kind = std::string(kind.prefix) + state.request.subject;
      return;
    }
  }
}

// Replaces `name` by the file's lines joined with CR LF. A missing file is
// created empty and gives nothing. Returns false when the file could not be
// read; `name` then holds the name, or the lines read so far, and goes into
// the reply as it is.
bool read_append_file(Platform& platform, RunState& state, std::string& name) {
  state.last_file_opened = name;
  try {
    platform.files.open_write(name, common::WriteMode::kAppend)->close();
    const std::unique_ptr<common::LineReader> lines = common::open_lines(platform.files, name);
    name.clear();
    while (!lines->at_end()) {
      name += lines->read_line();
      if (!lines->at_end()) name += common::kCrLf;
    }
  } catch (const common::ExecutionError&) {
    return false;
  }
  return true;
}

// A failure in the first file leaves the second unread.
void read_append_files(Platform& platform, RunState& state, ReplyParts& parts) {
  if (!parts.append_file_1.empty() && !read_append_file(platform, state, parts.append_file_1)) {
    return;
  }
  if (!parts.append_file_2.empty()) read_append_file(platform, state, parts.append_file_2);
}

void write_header(const RunState& state, const ReplyParts& parts, common::WritableFile& out) {
  if (parts.from_call.empty()) {
    write_reply_line(out, state.request.reply_header);
  } else {
    write_reply_line(out, "SP " + parts.to_address + " < " + parts.from_call);
  }
  write_reply_line(out, parts.reply_kind);
  write_reply_line(out, "");
}

// "01" greets nobody: it is not "1", and its value is not above 1.
void write_greeting(const RunState& state, const ReplyParts& parts, common::WritableFile& out) {
  const std::string& name = state.request.sender_name;
  if (name.empty()) return;
  if (parts.greeting_kind == "1") {
    write_reply_line(out, "Hello " + name);
    write_reply_line(out, "");
  } else if (common::parse_number(parts.greeting_kind) > 1) {
    write_reply_line(out, "Sorry " + name);
    write_reply_line(out, "");
  }
}

void write_fixed_body(const ReplyParts& parts, common::WritableFile& out) {
  const std::string& kind = parts.greeting_kind;
  if (kind == "1") {
    write_reply_line(out, "Here is the information you requested");
    write_reply_line(out, "");
  } else if (kind == "2") {
    write_reply_line(out, "No information was found that matched your search criteria");
  } else if (kind == "3") {
    write_reply_line(out, "The sysop has not provided the requested file at this time");
  } else if (!kind.empty()) {
    write_reply_line(out, kind);
  }
}

// Reads exactly `n` bytes; a file that ends sooner is a read past its end.
std::string_view read_block(common::ReadableFile& in, std::string& buffer, std::size_t n) {
  buffer.resize(n);
  std::size_t got = 0;
  while (got < n) {
    const std::size_t step = in.read(buffer.data() + got, n - got);
    if (step == 0) throw common::ExecutionError(common::kInputPastEnd, kSpoolName);
    got += step;
  }
  return buffer;
}

// Copies the spool file in blocks of 10000 bytes. The last short block loses
// its final byte, the spool file's closing LF, so the body text that follows
// starts on the line the spooled text's CR ended. Returns whether there was
// a spool file.
bool copy_spool_file(Platform& platform, RunState& state, common::WritableFile& out) {
  if (!platform.files.exists(kSpoolName)) return false;
  state.last_file_opened = kSpoolName;
  const std::unique_ptr<common::ReadableFile> in = platform.files.open_read(kSpoolName);
  const std::uint64_t length = in->size();
  std::uint64_t position = 0;
  std::string buffer;
  while (position != length) {
    const std::uint64_t left = length - position;
    if (left >= kSpoolBlock) {
      out.append(read_block(*in, buffer, kSpoolBlock));
      position += kSpoolBlock;
    } else {
      const std::string_view last = read_block(*in, buffer, static_cast<std::size_t>(left));
      out.append(last.substr(0, last.size() - 1));
      position = length;
    }
  }
  return true;
}

void write_closing(const RunState& state, const ReplyParts& parts, common::WritableFile& out) {
  write_reply_line(out, parts.body_text);
  for (const std::string* text : {&parts.extra_text, &parts.append_file_1, &parts.append_file_2}) {
    if (!text->empty()) write_reply_line(out, *text);
  }
  if (has_option(parts, "NV")) {
    write_reply_line(out, std::string(kDashedLineLength, '-'));
  } else {
    write_reply_line(out, state.trailer_line);
  }
  write_reply_line(out, "/EX");
}

// Appends the whole message; returns whether a spool file was copied.
bool append_message(Platform& platform, RunState& state, const ReplyParts& parts) {
  const std::string destination = reply_destination(state);
  state.last_file_opened = destination;
  bool spooled = false;
  common::append_whole(platform.files, destination, [&](common::WritableFile& out) {
    write_header(state, parts, out);
    write_greeting(state, parts, out);
    if (has_option(parts, "H")) write_fixed_body(parts, out);
    spooled = copy_spool_file(platform, state, out);
    write_closing(state, parts, out);
  });
  return spooled;
}

void clear_parts(ReplyParts& parts) { parts = ReplyParts{}; }

}  // namespace

void write_reply(Platform& platform, RunState& state, ReplyParts& parts) {
  make_subject_line(state, parts.reply_kind);
  read_append_files(platform, state, parts);
  if (has_option(parts, "R")) {
    std::string trailer = state.banner;
    rotate_trailer(platform, state, trailer);
    state.trailer_line = trailer;
  }
  // The spool file goes only once its text is safely in the reply; should
  // the reply fail, the run's clean-up removes it.
  if (append_message(platform, state, parts)) platform.files.remove(kSpoolName);
  clear_parts(parts);
  state.trailer_line = state.banner;
}

void write_reply_line(common::WritableFile& out, std::string_view text) {
  out.append(text);
  out.append(common::kCrLf);
}

std::string reply_destination(const RunState& state) {
  if (state.request.hold_reply)
    return common::format_number_bare(state.request.split_size) + ".OUT";
  return state.reply_file;
}

}  // namespace drovik
