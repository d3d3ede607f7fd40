// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// What DROVIK.LOG says about the last days and weeks: the requests of each
// day, their kinds, the subjects asked most. The log is read once, line by
// line, in bounded memory; a line that is not a request line as the request
// server writes it (the header, separators, an abort line, binary bytes, a
// line longer than any request line) is counted as skipped and nothing
// else.

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/file_system.h"

namespace drovik {

inline constexpr int kStatsDays = 14;  // the daily chart
inline constexpr int kStatsWeeks = 8;  // the weekly chart, weeks ending today
inline constexpr int kShortSpan = 7;   // the first column of the kinds, in days

enum class RequestKind { kHome, kCity, kState, kZip, kInformation, kNotRecognized };
inline constexpr int kRequestKinds = 6;

// One request line of the log: "MM-DD-YYYY HH:MM:SS  ADDRESS SUBJECT ** STATUS **".
struct LoggedRequest {
  std::int64_t day = 0;  // days since 1970-01-01
  std::string subject;   // as logged
  std::string status;
};

// The request line `line` (without its line end), or nothing when it is
// not one.
std::optional<LoggedRequest> parse_request_line(std::string_view line);

// The day number of a date, days since 1970-01-01.
std::int64_t day_number(int year, int month, int day);

// The kind the request server gives `subject`.
RequestKind kind_of(std::string_view subject);

struct ActivityTally {
  std::array<std::uint64_t, kStatsDays> per_day{};         // [0] is today
  std::array<std::uint64_t, kStatsWeeks> per_week{};       // [0] ends today
  std::array<std::uint64_t, kRequestKinds> kinds_short{};  // the last kShortSpan days
  std::array<std::uint64_t, kRequestKinds> kinds_long{};   // the last kStatsWeeks weeks
  // The subjects of the last kStatsWeeks weeks, blanks run together, most
  // asked first (ties by subject), at most kMostSubjects.
  std::vector<std::pair<std::string, std::uint64_t>> top_subjects;
  std::uint64_t requests = 0;  // request lines in the whole log
  std::uint64_t skipped = 0;   // lines of other forms, separators and header not counted
};

inline constexpr std::size_t kMostSubjects = 5;

// Reads the log from its first byte; `today` is the day the charts end.
// Throws ExecutionError when a read fails.
ActivityTally tally_activity_log(common::ReadableFile& log, const common::LocalTime& today);

}  // namespace drovik
