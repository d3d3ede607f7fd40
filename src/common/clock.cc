// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "clock.h"

#include <cstdio>
#include <ctime>

namespace common {
namespace {

class SystemClock final : public Clock {
 public:
  LocalTime now() override {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec > 59 ? 59 : tm.tm_sec};
  }
};

}  // namespace

std::unique_ptr<Clock> make_system_clock() { return std::make_unique<SystemClock>(); }

std::string format_log_date(const LocalTime& t) {
  char out[32];
  std::snprintf(out, sizeof out, "%02d-%02d-%04d", t.month, t.day, t.year);
  return out;
}

std::string format_log_time(const LocalTime& t) {
  char out[32];
  std::snprintf(out, sizeof out, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return out;
}

}  // namespace common
