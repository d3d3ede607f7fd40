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
#include "drovik/sender_name.h"
#include "drovik/trailer_rotation.h"

namespace drovik {
namespace {

constexpr const char* kInformationName = "DROVIK.REP";
constexpr const char* kTrailerName = "DROVIK.TRL";
// What the greeting counts towards the first part, whatever its length.
constexpr double kGreetingSize = 60;

void add_closing(const RunState& state, std::string& message) {
  add_reply_line(message, "");
  add_reply_line(message, state.trailer_line);
  add_reply_line(message, "");
  add_reply_line(message, "/EX");
}

void add_not_found(const RunState& state, const Message& request, std::string& message) {
  add_reply_line(message, "File not found > Information");
  if (has_name(request.sender_name)) {
    add_reply_line(message, "Sorry, " + request.sender_name);
    add_reply_line(message, "");
  }
  add_reply_line(message, "The information file has not been provided by the sysop at this time");
  add_closing(state, message);
}

// Ends the current message and opens part `part`. These labels are not the
// search's: capital S, a "#", one blank less.
void add_part_break(const Message& request, double part, std::string& message) {
  add_reply_line(message, "");
  add_reply_line(message, "Continued in Split #" + common::format_number(part));
  add_reply_line(message, "/EX");
  add_reply_line(message, request.reply_header);
  add_reply_line(message, "Split #" + common::format_number(part) + " > Information");
  add_reply_line(message, "Continued from Split #" + common::format_number(part - 1));
  add_reply_line(message, "");
}

// The line that overflows a part opens the next one and does not count in
// it, so with a split size of 0 every non-empty line stands alone.
void copy_information(const Request& request, common::LineReader& lines, double part_size,
                      std::string& message) {
  double part = 1;
  std::string line;
  while (!lines.at_end()) {
    lines.read_line(line);
    part_size += static_cast<double>(line.size());
    if (part_size > request.limits.split_size) {
      part_size = 0;
      part += 1;
      add_part_break(request.message, part, message);
    }
    add_reply_line(message, line);
  }
}

void copy_trailer_file(common::FileSystem& files, RunState& state, std::string& message) {
  const std::string name = state.config.data_dir + kTrailerName;
  const std::unique_ptr<common::LineReader> lines = common::open_lines(files, name);
  while (!lines->at_end()) add_reply_line(message, lines->read_line());
}

void add_information(common::FileSystem& files, RunState& state, const Request& request,
                     bool blank_subject, std::string& message) {
  const std::string name = state.config.data_dir + kInformationName;
  const std::unique_ptr<common::LineReader> lines = common::open_lines(files, name);
  add_reply_line(message,
                 blank_subject ? "No request > Sent Information" : "Accepted > Information");
  double part_size = 0;
  const std::string& sender_name = request.message.sender_name;
  if (has_name(sender_name)) {
    add_reply_line(message, "Hello, " + sender_name + " here is the information you requested");
    add_reply_line(message, "");
    part_size += kGreetingSize;
  }
  copy_information(request, *lines, part_size, message);
  copy_trailer_file(files, state, message);
  add_closing(state, message);
}

// A missing trailer file is created empty so that it can be read.
void make_trailer_file(common::FileSystem& files, RunState& state) {
  const std::string name = state.config.data_dir + kTrailerName;
  files.open_write(name, common::WriteMode::kAppend)->close();
}

}  // namespace

std::string send_information_file(common::FileSystem& files, RunState& state,
                                  const Request& request, std::string_view status) {
  state.trailer_line = rotate_trailer(files, state.config.data_dir, state.banner);
  const std::string destination = reply_destination(state.reply_file, request.limits);
  const bool blank_subject = status == "NS";
  std::string message;
  add_reply_line(message, request.message.reply_header);
  make_trailer_file(files, state);
  const bool sent = files.exists(state.config.data_dir + kInformationName);
  if (sent) {
    add_information(files, state, request, blank_subject, message);
  } else {
    add_not_found(state, request.message, message);
  }
  state.reply_files.append(files, destination, message);
  if (sent && blank_subject) return "Blank Subject";
  return std::string(status);
}

}  // namespace drovik
