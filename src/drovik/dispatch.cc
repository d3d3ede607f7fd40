// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/dispatch.h"

#include "common/byte_text.h"
#include "common/clock.h"
#include "drovik/info_file.h"
#include "drovik/search.h"

namespace drovik {
namespace {

constexpr std::size_t kEchoPadding = 40;
constexpr std::size_t kEchoWidth = 74;

bool is_information_request(std::string_view first_word) {
  const std::string command = common::to_upper_ascii(common::trim_leading_blanks(first_word));
  return command == "I" || command == "INFO" || command == "?";
}

std::string format_log_line(const common::LocalTime& now, const Request& request) {
  std::string line = common::format_log_date(now);
  line += ' ';
  line += common::format_log_time(now);
  line += "  ";
  line += request.return_address;
  line += ' ';
  line += request.subject;
  line += " ** ";
  line += request.status;
  line += " **";
  return line;
}

}  // namespace

void dispatch_request(Platform& platform, RunState& state) {
  Request& request = state.request;
  request.status = "OK";
  if (request.words[0].empty()) {
    // A subject without a word asks for the information file.
    request.words[0] = "I";
    request.status = "NS";
  }
  if (is_information_request(request.words[0])) {
    send_information_file(platform, state, request.status);
  } else {
    search_lookup_file(platform, state, request.words, request.status);
  }
  state.progress.reply_written = true;
  state.trailer_line = state.banner;
  write_log_line(platform, state, format_log_line(platform.clock.now(), request));
}

void write_log_line(Platform& platform, RunState& state, std::string_view line) {
  common::append_whole(platform.files, state.log_file, [&](common::WritableFile& file) {
    file.append(line);
    file.append(common::kCrLf);
    file.append(std::string(66, '-'));
    file.append(common::kCrLf);
  });
  // The padded line is what an error record shows later in the run.
  state.log_line = std::string(line) + std::string(kEchoPadding, ' ');
  platform.console.status_line("SRV>:" + state.log_line.substr(0, kEchoWidth));
}

}  // namespace drovik
