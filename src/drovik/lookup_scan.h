// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The engine of the directory search: what an H, C, S or Z request asks for,
// and one pass over the lookup file that hands every matching record to the
// caller. Writing the reply is the caller's business.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_system.h"
#include "drovik/byte_search.h"

namespace drovik {

// The scan reads the lookup file in blocks of this many bytes: small enough
// for the processor's nearest caches to hold what the kernel copies in,
// large enough that a line too long to be a record
// (common::kMaxLineLength) always ends inside one.
inline constexpr std::size_t kLookupBlockSize = std::size_t{128} << 10;

// What a search looks for.
struct SearchRequest {
  // Records numbered below it are read and counted but not tested; 0 (or
  // below) tests from the first record. A real: the request may give any
  // number ("1E2", "2.5", one past every count), and the reply prints it.
  double start_number = 0;
  // 'H' (hierarchical address), 'C' (city), 'S' (state) or 'Z' (postal code).
  char type = 'H';
  // The text a record must contain: for H the address element(s) between
  // points (".NY."), for C the city words ("NEW YORK"), for S and Z a word
  // between blanks (" MA ", " 02134 ").
  std::string key;

  bool operator==(const SearchRequest&) const = default;
};

// Reads the request from the subject words (words[0] is the first): an
// optional start number above 0, the type word (only its first byte counts:
// CITY is C, HELLO is H), then the key word and, for C, up to three more
// city words. Nothing when the type is none of H, C, S and Z, which includes
// an empty type word, a digit and a sign (so "0 H NY", "-5 H NY" and a
// number alone are unrecognized).
std::optional<SearchRequest> parse_search_request(const std::array<std::string, 7>& words);

// Called for each record accepted, with the line without its outer blanks;
// the view lives only during the call. Returns true to end the scan.
using RecordSink = std::function<bool(std::string_view record)>;

// Reads `file` once from its first byte and passes every accepted record to
// `on_accept`, in file order. A record is accepted when its number is not
// below the start number; its hierarchical part (H) or place window (C, S,
// Z) exists, is not empty and contains the key; for C that text also begins
// with the key; and the line is listable. Every line counts as a record:
// lines end at CR LF, a lone LF or a lone CR, a last line without a line end
// is a record, an empty file has none.
//
// Returns the number of the last record read: the one for which `on_accept`
// returned true, else the number of records in the file. Read failures
// propagate as ExecutionError; so does whatever `on_accept` throws.
//
// A line longer than common::kMaxLineLength is damage, not a record of the
// directory: it counts, but is never accepted.
//
// Reads in blocks of kLookupBlockSize and tests only the lines that contain the key, so
// memory stays small whatever the file holds, a file without any line end
// included. Line ends are counted in the same pass that looks for the key,
// on `instructions` (byte_search.h), which change nothing in the result.
std::uint64_t scan_lookup_file(common::ReadableFile& file, const SearchRequest& request,
                               const RecordSink& on_accept,
                               SearchInstructions instructions = SearchInstructions::kWidest);

// Called for each record accepted for the request numbered `index` in a
// batch, with the record's number; the view lives only during the call.
// Returns true to end that request's search.
using BatchRecordSink =
    std::function<bool(std::size_t index, std::string_view record, std::uint64_t record_number)>;

// Reads `file` once from its first byte and gives each request of
// `requests` (as parse_search_request makes them) the records scan_lookup_file would give it alone,
// in file order, until its sink call returns true. Records of one line may go to several requests,
// in no set order. The scan ends once every request has ended, else at the end of the file; returns
// the number of records read, which is the record count for every request that did not end. Read
// failures propagate as ExecutionError; so does whatever `on_accept`
// throws. Memory stays small as for one request, whatever the file holds.
std::uint64_t scan_lookup_file_for_all(common::ReadableFile& file,
                                       const std::vector<SearchRequest>& requests,
                                       const BatchRecordSink& on_accept);

}  // namespace drovik
