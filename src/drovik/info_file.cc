// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The information file service: DROVIK.REP copied line by line into one
// reply, cut into "Split #" parts of about split_size bytes, closed by the
// trailer file DROVIK.TRL and the rotated trailer line; or a short apology
// when the sysop has not provided the file.

#include "drovik/info_file.h"

#include <memory>
#include <string>

#include "common/byte_text.h"
#include "common/file_system.h"
#include "common/numbers.h"
#include "common/text_lines.h"
#include "drovik/reply_writer.h"
#include "drovik/trailer_rotation.h"

namespace drovik {
namespace {

constexpr const char* kInformationName = "DROVIK.REP";
constexpr const char* kTrailerName = "DROVIK.TRL";
// What the greeting counts towards the first part, whatever its length.
constexpr double kGreetingSize = 60;

// Names of blanks only are no names.
bool has_name(const Request& request) {
  return common::compares_greater(request.sender_name, "  ");
}

void write_closing(const RunState& state, common::WritableFile& out) {
  write_reply_line(out, "");
  write_reply_line(out, state.trailer_line);
  write_reply_line(out, "");
  write_reply_line(out, "/EX");
}

void write_not_found(const RunState& state, common::WritableFile& out) {
  write_reply_line(out, "File not found > Information");
  if (has_name(state.request)) {
    write_reply_line(out, "Sorry, " + state.request.sender_name);
    write_reply_line(out, "");
  }
  write_reply_line(out, "The information file has not been provided by the sysop at this time");
  write_closing(state, out);
}

// Ends the current message and opens part `part`. These labels are not the
// search's: capital S, a "#", one blank less.
void write_part_break(const RunState& state, double part, common::WritableFile& out) {
  write_reply_line(out, "");
  write_reply_line(out, "Continued in Split #" + common::format_number(part));
  write_reply_line(out, "/EX");
  write_reply_line(out, state.request.reply_header);
  write_reply_line(out, "Split #" + common::format_number(part) + " > Information");
  write_reply_line(out, "Continued from Split #" + common::format_number(part - 1));
  write_reply_line(out, "");
}

// The line that overflows a part opens the next one and does not count in
// it, so with a split size of 0 every non-empty line stands alone.
void copy_information(const RunState& state, common::LineReader& lines, double part_size,
                      common::WritableFile& out) {
  double part = 1;
  std::string line;
  while (!lines.at_end()) {
    lines.read_line(line);
    part_size += static_cast<double>(line.size());
    if (part_size > state.request.split_size) {
      part_size = 0;
      part += 1;
      write_part_break(state, part, out);
    }
    write_reply_line(out, line);
  }
}

void copy_trailer_file(Platform& platform, RunState& state, common::WritableFile& out) {
  const std::string name = state.config.data_dir + kTrailerName;
  state.last_file_opened = name;
  const std::unique_ptr<common::LineReader> lines = common::open_lines(platform.files, name);
  while (!lines->at_end()) write_reply_line(out, lines->read_line());
}

void write_information(Platform& platform, RunState& state, bool blank_subject,
                       common::WritableFile& out) {
  const std::string name = state.config.data_dir + kInformationName;
  state.last_file_opened = name;
  const std::unique_ptr<common::LineReader> lines = common::open_lines(platform.files, name);
  write_reply_line(out, blank_subject ? "No request > Sent Information" : "Accepted > Information");
  double part_size = 0;
  if (has_name(state.request)) {
    write_reply_line(
        out, "Hello, " + state.request.sender_name + " here is the information you requested");
    write_reply_line(out, "");
    part_size += kGreetingSize;
  }
  copy_information(state, *lines, part_size, out);
  copy_trailer_file(platform, state, out);
  write_closing(state, out);
}

// A missing trailer file is created empty so that it can be read.
void make_trailer_file(Platform& platform, RunState& state) {
  const std::string name = state.config.data_dir + kTrailerName;
  state.last_file_opened = name;
  platform.files.open_write(name, common::WriteMode::kAppend)->close();
}

}  // namespace

void send_information_file(Platform& platform, RunState& state, std::string& status) {
  std::string trailer = state.banner;
  rotate_trailer(platform, state, trailer);
  state.trailer_line = trailer;

  const std::string destination = reply_destination(state);
  const bool blank_subject = status == "NS";
  bool sent = false;
  state.last_file_opened = destination;
  common::append_whole(platform.files, destination, [&](common::WritableFile& out) {
    write_reply_line(out, state.request.reply_header);
    make_trailer_file(platform, state);
    sent = platform.files.exists(state.config.data_dir + kInformationName);
    if (sent) {
      write_information(platform, state, blank_subject, out);
    } else {
      write_not_found(state, out);
    }
  });
  if (sent && blank_subject) status = "Blank Subject";
}

}  // namespace drovik
