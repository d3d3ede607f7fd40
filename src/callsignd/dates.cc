// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Reading and writing days without the locale: the digits are read and
// written through the shared whole-number functions.

#include "callsignd/dates.h"

#include <chrono>
#include <ctime>

#include "common/numbers.h"

namespace callsignd {
namespace {

// The number in `text` when it is `min_digits` to `max_digits` decimal digits.
std::optional<int> digits(std::string_view text, std::size_t min_digits, std::size_t max_digits) {
  if (text.size() < min_digits || text.size() > max_digits) return std::nullopt;
  const std::optional<std::uint64_t> value = common::parse_unsigned(text);
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<Day> make_day(std::optional<int> year, std::optional<int> month,
                            std::optional<int> day) {
  if (!year || !month || !day) return std::nullopt;
  // A day of the calendar only: no 31 April, 29 February only in a leap year.
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  return *year * 10000 + *month * 100 + *day;
}

}  // namespace

std::optional<Day> parse_us_date(std::string_view text) {
  const std::size_t first = text.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return make_day(digits(text.substr(second + 1), 4, 4), digits(text.substr(0, first), 1, 2),
                  digits(text.substr(first + 1, second - first - 1), 1, 2));
}

std::optional<Day> parse_iso_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  return make_day(digits(text.substr(0, 4), 4, 4), digits(text.substr(5, 2), 2, 2),
                  digits(text.substr(8, 2), 2, 2));
}

std::string format_iso_date(Day day) {
  return common::format_zero_padded(day / 10000, 4) + '-' +
         common::format_zero_padded(day / 100 % 100, 2) + '-' +
         common::format_zero_padded(day % 100, 2);
}

Day today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

std::string utc_text(std::time_t moment) {
  std::tm t{};
  if (::gmtime_r(&moment, &t) == nullptr) return "?";
  return common::format_zero_padded(t.tm_year + 1900, 4) + "-" +
         common::format_zero_padded(t.tm_mon + 1, 2) + "-" +
         common::format_zero_padded(t.tm_mday, 2) + " " + common::format_zero_padded(t.tm_hour, 2) +
         ":" + common::format_zero_padded(t.tm_min, 2) + " UTC";
}

}  // namespace callsignd
