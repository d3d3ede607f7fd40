// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "clock.h"

#include <ctime>

#include "numbers.h"

namespace common {
namespace {

class SystemClock final : public Clock {
 public:
  LocalTime now() override {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // Filling a local tm avoids the static buffer that localtime shares between threads.
    localtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1. A leap second,
    // reported as 60, is held at 59 to stay within LocalTime's range.
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec > 59 ? 59 : tm.tm_sec};
  }
};

}  // namespace

std::unique_ptr<Clock> make_system_clock() { return std::make_unique<SystemClock>(); }

// The month leads, so these strings do not sort by date across years.
std::string format_log_date(const LocalTime& t) {
  return format_zero_padded(t.month, 2) + '-' + format_zero_padded(t.day, 2) + '-' +
         format_zero_padded(t.year, 4);
}

std::string format_log_time(const LocalTime& t) {
  return format_zero_padded(t.hour, 2) + ':' + format_zero_padded(t.minute, 2) + ':' +
         format_zero_padded(t.second, 2);
}

}  // namespace common
