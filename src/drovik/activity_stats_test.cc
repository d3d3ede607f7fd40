// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/activity_stats.h"

#include <gtest/gtest.h>

namespace drovik {
namespace {

// Checks the three functions the tally of the log is built on: day_number, parse_request_line and
// kind_of. Each is called directly with literal values, so no log file is needed. Day numbers are
// compared mostly as differences, across leap days and a year's end; the other two run through
// tables of accepted and refused input.
TEST(ActivityStats, DayNumbersCountFromTheEpochAcrossLeapYears) {
  EXPECT_EQ(day_number(1970, 1, 1), 0);
  EXPECT_EQ(day_number(2000, 3, 1) - day_number(2000, 2, 28), 2);  // 2000 has 29 February
  EXPECT_EQ(day_number(2100, 3, 1) - day_number(2100, 2, 28), 1);  // 2100 has none
  EXPECT_EQ(day_number(2027, 1, 1) - day_number(2026, 12, 25), 7);
}

// The refused lines mostly differ from a good one in a single point, so each shows one check of
// the parser. The accepted ones include an empty subject, a subject that holds " ** ", and a
// status whose trailing blank is kept.
TEST(ActivityStats, OnlyRequestLinesAsTheServerWritesThemAreTaken) {
  const struct {
    const char* line;
    bool taken;
    const char* subject;
    const char* status;
  } cases[] = {
      {"12-22-2026 09:05:07  W1AW@W1BBS.#EMA.MA.USA.NOAM S MA ** OK **", true, "S MA", "OK"},
      {"12-22-2026 09:05:07  N0CALL  ** Blank Subject **", true, "", "Blank Subject"},
      {"12-22-2026 09:05:07  K1ABC A ** B ** Not recognized  **", true, "A ** B",
       "Not recognized "},
      {"02-29-2028 09:05:07  K1ABC S MA ** OK **", true, "S MA", "OK"},
      {"02-29-2026 09:05:07  K1ABC S MA ** OK **", false, "", ""},  // no such day
      {"12-22-2026 24:05:07  K1ABC S MA ** OK **", false, "", ""},
      {"12-22-2026 09:05:07 K1ABC S MA ** OK **", false, "", ""},  // one blank after the time
      {"12-22-2026 09:05:07  K1ABC S MA ** OK", false, "", ""},    // no end mark
      {"12-22-2026 09:05:07  K1ABC S\x01MA ** OK **", false, "", ""},
      {"*** Drovik aborted, not enough memory available try re-booting system", false, "", ""},
      {"12-22-2026 09:05:07  K1ABC ** OK **", false, "", ""},  // no blank after the address
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<LoggedRequest> request = parse_request_line(c.line);
    ASSERT_EQ(request.has_value(), c.taken);
    // A refused line has no subject or status to compare.
    if (!request) continue;
    EXPECT_EQ(request->subject, c.subject);
    EXPECT_EQ(request->status, c.status);
  }
}

// Leading blanks before a command are accepted but a leading tab is not, and an information word
// must match whole: "INFO" counts, "INFORMATION" does not.
TEST(ActivityStats, KindsAreThoseTheRequestServerGives) {
  const struct {
    const char* subject;
    RequestKind kind;
  } cases[] = {
      {"H #NH", RequestKind::kHome},
      {"C SPRINGFIELD", RequestKind::kCity},
      {"  S MA", RequestKind::kState},
      {"90 Z 10001", RequestKind::kZip},
      {"", RequestKind::kInformation},
      {"INFO", RequestKind::kInformation},
      {"?", RequestKind::kInformation},
      {"INFORMATION", RequestKind::kNotRecognized},
      {"LIST ALL", RequestKind::kNotRecognized},
      {"\tS MA", RequestKind::kNotRecognized},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kind_of(c.subject), c.kind) << c.subject;
  }
}

}  // namespace
}  // namespace drovik
