// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the days the importers read: only days the calendar has.

#include "callsignd/dates.h"

#include <gtest/gtest.h>

namespace callsignd {
namespace {

TEST(Dates, OnlyCalendarDays) {
  struct Case {
    const char* iso;
    const char* us;
    std::optional<Day> day;
  } const cases[] = {
      {"2026-12-22", "12/22/2026", 20261222},
      {"2024-02-29", "2/29/2024", 20240229},  // a leap year
      {"2000-02-29", "02/29/2000", 20000229},
      {"2026-02-31", "02/31/2026", std::nullopt},
      {"2025-02-29", "02/29/2025", std::nullopt},
      {"1900-02-29", "02/29/1900", std::nullopt},  // no leap year
      {"2026-04-31", "04/31/2026", std::nullopt},
      {"2026-13-01", "13/01/2026", std::nullopt},
      {"2026-00-10", "00/10/2026", std::nullopt},
      {"2026-01-00", "01/00/2026", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.day, parse_iso_date(c.iso)) << c.iso;
    EXPECT_EQ(c.day, parse_us_date(c.us)) << c.us;
  }
}

}  // namespace
}  // namespace callsignd
