// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/dispatch.h"

#include "common/byte_text.h"
#include "common/clock.h"
#include "drovik/activity_log.h"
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

std::string format_log_line(const common::LocalTime& now, const Message& message,
                            std::string_view status) {
  std::string line = common::format_log_date(now);
  line += ' ';
  line += common::format_log_time(now);
  line += "  ";
  line += message.return_address;
  line += ' ';
  line += message.subject;
  line += " ** ";
  line += status;
  line += " **";
  return line;
}

// The status the answer gave the request.
std::string answer(common::FileSystem& files, RunState& state, const Request& request) {
  if (request.words[0].empty()) {
    // A subject without a word asks for the information file.
    return send_information_file(files, state, request, "NS");
  }
  if (is_information_request(request.words[0])) {
    return send_information_file(files, state, request, "OK");
  }
  return search_lookup_file(files, state, request);
}

}  // namespace

std::string dispatch_request(common::FileSystem& files, RunState& state, const Request& request) {
  const std::string status = answer(files, state, request);
  state.trailer_line = state.banner;
  return status;
}

void log_request(Platform& platform, RunState& state, ActivityLog& log, const Message& message,
                 std::string_view status) {
  write_log_line(platform, state, log, format_log_line(platform.clock.now(), message, status));
}

void write_log_line(Platform& platform, RunState& state, ActivityLog& log, std::string_view line) {
  log.write_line(platform.files, line);
  // The padded line is what an error record shows later in the run.
  state.log_line = std::string(line) + std::string(kEchoPadding, ' ');
  platform.console.status_line("SRV>:" + state.log_line.substr(0, kEchoWidth));
}

}  // namespace drovik
