// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The directory search: H, C, S and Z requests answered from the lookup
// file, read once from its first line in large blocks.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_system.h"
#include "drovik/lookup_scan.h"
#include "drovik/reply_split.h"
#include "drovik/reply_writer.h"
#include "drovik/request.h"

namespace drovik {

// What the scan gave one search request.
struct SearchOutcome {
  std::uint64_t record_number = 0;  // the last line read
  std::uint64_t accepted = 0;
  std::string result_text;  // what the splitter left in memory
  SplitState split;
};

// The outcome before its first record, its first part break at the
// request's part size.
SearchOutcome empty_outcome(const Request& request);

// Adds one accepted record to `outcome` through the splitter. True when the
// size limit ends the search.
bool add_accepted_record(std::string_view bbs_call, const Request& request, std::string_view record,
                         SearchOutcome& outcome, const SpoolSink& spool);

// Scans the lookup file `lookup_path` for `search`, the splitter spooling
// through `spool`, and returns what it found. Read failures throw.
SearchOutcome search_lookup_file(common::FileSystem& files, const std::string& lookup_path,
                                 std::string_view bbs_call, const Request& request,
                                 const SearchRequest& search, const SpoolSink& spool);

// The reply of a finished search: the summary, the records, the
// continuation when the size limit cut it short, and the trailer file of
// `data_dir`, with rotation.
ReplyParts search_reply(const std::string& data_dir, const SearchRequest& search,
                        const SearchOutcome& outcome);

}  // namespace drovik
