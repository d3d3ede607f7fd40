// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The local date and time of day, behind an interface so that tests can fix
// it. The real clock reads the system's local time.

#pragma once

#include <memory>
#include <string>

namespace common {

struct LocalTime {
  int year = 0;    // four digits
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 59
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime now() = 0;
};

std::unique_ptr<Clock> make_system_clock();

// MM-DD-YYYY, as the activity log writes dates.
std::string format_log_date(const LocalTime& t);
// HH:MM:SS on the 24-hour clock.
std::string format_log_time(const LocalTime& t);

}  // namespace common
