// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/dispatch.h"

#include "common/byte_text.h"
#include "drovik/activity_log.h"
#include "drovik/info_file.h"
#include "drovik/not_recognized.h"
#include "drovik/reply_writer.h"
#include "drovik/spool_file.h"

namespace drovik {
namespace {

// Turns a request into one of three answers: the information file, a lookup search or the
// not-recognized reply. dispatch_request does the whole job for one request; requested_search and
// write_search_reply do the parts before and after a scan that the caller runs. Both ways set the
// trailer line back to the banner once the reply is written.
bool is_information_request(std::string_view first_word) {
  const std::string command = common::to_upper_ascii(common::trim_leading_blanks(first_word));
  return command == "I" || command == "INFO" || command == "?";
}

// Makes the same choice as the first two tests in answer. The two must change together, or
// requested_search would offer a search for a request that answer meets with the information file.
bool asks_for_information(const Request& request) {
  return request.words[0].empty() || is_information_request(request.words[0]);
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
  const std::optional<SearchRequest> search = parse_search_request(request.words);
  if (!search) {
    state.reply_files.append(
        files, state.reply_file,
        not_recognized_reply(state.config.bbs_call, state.trailer_line, request));
    return kNotRecognizedStatus;
  }
  // The scan gets the spool sink because texts can leave memory while it runs; the reply is built
  // only from the finished outcome.
  const SearchOutcome outcome =
      search_lookup_file(files, state.config.lookup_path, state.config.bbs_call, request, *search,
                         spool_file_sink(files));
  write_reply(files, state, request, search_reply(state.config.data_dir, *search, outcome));
  return "OK";
}

}  // namespace

std::optional<SearchRequest> requested_search(const Request& request) {
  if (asks_for_information(request)) return std::nullopt;
  return parse_search_request(request.words);
}

std::string dispatch_request(common::FileSystem& files, RunState& state, const Request& request) {
  const std::string status = answer(files, state, request);
  // send_information_file leaves the rotated trailer in the state; without this reset a later
  // not-recognized reply would be given that line.
  state.trailer_line = state.banner;
  return status;
}

std::string write_search_reply(common::LastFileOpened& files, RunState& state,
                               const Request& request, const SearchRequest& search,
                               const SearchOutcome& outcome,
                               const std::vector<std::string>& spooled) {
  // Keeps the order of a direct search, whose scan spools its texts before the reply is written.
  replay_spool(files, state.config.lookup_path, spooled);
  write_reply(files, state, request, search_reply(state.config.data_dir, search, outcome));
  state.trailer_line = state.banner;
  return "OK";
}

void replay_spool(common::LastFileOpened& files, const std::string& lookup_path,
                  const std::vector<std::string>& spooled) {
  // The note is made even when nothing was spooled; the loop then leaves the spool file alone.
  files.note(lookup_path);
  const SpoolSink spool = spool_file_sink(files);
  // Three texts are passed with `fresh` true, false, false.
  for (std::size_t i = 0; i < spooled.size(); ++i) spool(spooled[i], i == 0);
}

SpoolSink spool_file_sink(common::FileSystem& files) {
  // The sink holds `files` by reference, so it must not outlive that file system.
  return [&files](std::string_view text, bool fresh) { return spool_text(files, text, fresh); };
}

std::string log_request(Platform& platform, ActivityLog& log, const Message& message,
                        std::string_view status) {
  // The clock is read here, so the line carries the time of logging.
  return log.write_line(
      platform.files, platform.console,
      format_request_line(platform.clock.now(), message.return_address, message.subject, status));
}

}  // namespace drovik
