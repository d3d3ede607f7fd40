// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/dispatch.h"

#include "common/byte_text.h"
#include "drovik/activity_log.h"
#include "drovik/info_file.h"
#include "drovik/search.h"

namespace drovik {
namespace {

bool is_information_request(std::string_view first_word) {
  const std::string command = common::to_upper_ascii(common::trim_leading_blanks(first_word));
  return command == "I" || command == "INFO" || command == "?";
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

std::string log_request(Platform& platform, ActivityLog& log, const Message& message,
                        std::string_view status) {
  return log.write_line(
      platform.files, platform.console,
      format_request_line(platform.clock.now(), message.return_address, message.subject, status));
}

}  // namespace drovik
