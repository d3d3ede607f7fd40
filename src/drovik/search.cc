// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The search glued to the reply side: every accepted record goes through the
// splitter, which may stop the scan at the sender's size limit, and the
// reply is written once at the end.

#include "drovik/search.h"

#include <algorithm>

#include "common/byte_text.h"
#include "common/numbers.h"
#include "drovik/lookup_scan.h"
#include "drovik/not_recognized.h"
#include "drovik/reply_split.h"
#include "drovik/reply_writer.h"

namespace drovik {
namespace {

struct SearchOutcome {
  double record_number = 0;  // the last line read
  double accepted = 0;
  std::string result_text;  // what the splitter left in memory
  SplitState split;
};

SearchOutcome scan(common::FileSystem& files, RunState& state, const Request& request,
                   const SearchRequest& search) {
  const auto file = files.open_read(state.config.lookup_path);
  SearchOutcome outcome;
  outcome.split.next_split_at = request.limits.split_size;
  outcome.record_number = scan_lookup_file(*file, search, [&](std::string_view record) {
    outcome.result_text += record;
    outcome.result_text += common::kCrLf;
    ++outcome.accepted;
    split_reply_text(files, state, request, outcome.result_text, true, outcome.split);
    return outcome.split.spool_state == SpoolState::kSizeExceeded;
  });
  return outcome;
}

std::string summary_lines(const SearchRequest& request, const SearchOutcome& outcome) {
  std::string text;
  if (request.start_number > 0) {
    text += "Starting with File # " + common::format_number(request.start_number);
    text += common::kCrLf;
  }
  // A start number past the end of the file searched nothing, not a
  // negative number of records.
  const double searched = std::max(0.0, outcome.record_number - request.start_number);
  text += "Drovik has searched " + common::format_number(searched) + " files for " + request.key;
  text += common::kCrLf;
  text += outcome.accepted > 0 ? "and found the following:"
                               : "and found nothing matching your search criteria ";
  text += common::kCrLf;
  return text;
}

// The subject that continues a search the size limit cut short.
std::string continuation_text(const SearchRequest& request, const SearchOutcome& outcome) {
  std::string text = "To continue the search send another message with the following Subject:";
  text += common::kCrLf;
  text += common::format_number(outcome.record_number) + " " + request.type + " ";
  text += common::trim_leading_blanks(request.key);
  text += common::kCrLf;
  return text;
}

}  // namespace

std::string search_lookup_file(common::FileSystem& files, RunState& state, const Request& request) {
  const std::optional<SearchRequest> search = parse_search_request(request.words);
  if (!search) return send_not_recognized(files, state, request);
  const SearchOutcome outcome = scan(files, state, request, *search);
  const bool truncated = outcome.split.spool_state == SpoolState::kSizeExceeded;
  ReplyParts parts;
  parts.reply_kind = outcome.accepted == 0 ? ReplyKind::kNoneFound
                     : truncated           ? ReplyKind::kTruncated
                                           : ReplyKind::kAccepted;
  parts.greeting_kind = "1";
  parts.body_text = summary_lines(*search, outcome) + outcome.result_text;
  if (truncated) parts.extra_text = continuation_text(*search, outcome);
  parts.append_files[0] = state.config.data_dir + "DROVIK.TRL";
  parts.options.rotate_trailer = true;
  write_reply(files, state, request, parts);
  return "OK";
}

}  // namespace drovik
