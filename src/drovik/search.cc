// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The search glued to the reply side: every accepted record goes through the
// splitter, which may stop the scan at the sender's size limit, and the
// reply is composed once at the end.

#include "drovik/search.h"

#include <algorithm>

#include "common/byte_text.h"
#include "common/numbers.h"

namespace drovik {
namespace {

std::string summary_lines(const SearchRequest& request, const SearchOutcome& outcome) {
  std::string text;
  if (request.start_number > 0) {
    text += "Starting with File # " + common::format_number(request.start_number);
    text += common::kCrLf;
  }
  // A start number past the end of the file searched nothing, not a
  // negative number of records. The start number is a real, as the request
  // gave it.
  const double searched =
      std::max(0.0, static_cast<double>(outcome.record_number) - request.start_number);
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
  text +=
      common::format_number(static_cast<double>(outcome.record_number)) + " " + request.type + " ";
  text += common::trim_leading_blanks(request.key);
  text += common::kCrLf;
  return text;
}

}  // namespace

SearchOutcome empty_outcome(const Request& request) {
  SearchOutcome outcome;
  outcome.split.next_split_at = request.limits.split_size;
  return outcome;
}

bool add_accepted_record(std::string_view bbs_call, const Request& request, std::string_view record,
                         SearchOutcome& outcome, const SpoolSink& spool) {
  outcome.result_text += record;
  outcome.result_text += common::kCrLf;
  ++outcome.accepted;
  outcome.split =
      split_reply_text(bbs_call, request, outcome.result_text, true, outcome.split, spool);
  return outcome.split.spool_state == SpoolState::kSizeExceeded;
}

SearchOutcome search_lookup_file(common::FileSystem& files, const std::string& lookup_path,
                                 std::string_view bbs_call, const Request& request,
                                 const SearchRequest& search, const SpoolSink& spool) {
  const auto file = files.open_read(lookup_path);
  SearchOutcome outcome = empty_outcome(request);
  outcome.record_number = scan_lookup_file(*file, search, [&](std::string_view record) {
    return add_accepted_record(bbs_call, request, record, outcome, spool);
  });
  return outcome;
}

ReplyParts search_reply(const std::string& data_dir, const SearchRequest& search,
                        const SearchOutcome& outcome) {
  const bool truncated = outcome.split.spool_state == SpoolState::kSizeExceeded;
  ReplyParts parts;
  parts.reply_kind = outcome.accepted == 0 ? ReplyKind::kNoneFound
                     : truncated           ? ReplyKind::kTruncated
                                           : ReplyKind::kAccepted;
  parts.greeting_kind = "1";
  parts.body_text = summary_lines(search, outcome) + outcome.result_text;
  if (truncated) parts.extra_text = continuation_text(search, outcome);
  parts.append_files[0] = data_dir + "DROVIK.TRL";
  parts.options.rotate_trailer = true;
  return parts;
}

}  // namespace drovik
