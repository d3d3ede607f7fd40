// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Calendar days as the importers compare them: a day is the number
// YYYYMMDD, so that later days are larger numbers. The licence file writes
// days as mm/dd/yyyy; the command line and the replies as YYYY-MM-DD.

#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace callsignd {

using Day = int;

// "mm/dd/yyyy" (one-digit month and day allowed) of a day the calendar has;
// nothing for anything else (02/30/2030, an empty text).
std::optional<Day> parse_us_date(std::string_view text);

// "YYYY-MM-DD" of a day the calendar has; nothing for anything else
// (2026-02-31 included).
std::optional<Day> parse_iso_date(std::string_view text);

// The day as YYYY-MM-DD.
std::string format_iso_date(Day day);

// Today in the local time zone.
Day today();

// A moment as the status shows it: YYYY-MM-DD HH:MM UTC; "?" for one that
// has no calendar form.
std::string utc_text(std::time_t moment);

}  // namespace callsignd
