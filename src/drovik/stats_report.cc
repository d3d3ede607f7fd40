// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/stats_report.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "common/byte_text.h"
#include "common/execution_error.h"
#include "common/numbers.h"
#include "drovik/activity_log.h"
#include "drovik/activity_stats.h"
#include "drovik/config.h"
#include "drovik/hold_files.h"

namespace drovik {
namespace {

constexpr std::size_t kWidest = 79;
// The longest bar must still fit the line: the weekly chart puts 25 columns before its bar (two
// blanks, "MM-DD to MM-DD", a blank, six for the count, " |"), so a full one ends at column 75 of
// 79.
constexpr std::uint64_t kLongestBar = 50;
constexpr std::size_t kMostStatusLines = 12;
constexpr std::size_t kStatusOutputLimit = 4096;

std::chrono::sys_days date_of(std::int64_t day) {
  return std::chrono::sys_days(std::chrono::days(day));
}

// The date of day number `day` (days since 1970-01-01) as "MM-DD".
std::string month_day(std::int64_t day) {
  const std::chrono::year_month_day date(date_of(day));
  return common::format_zero_padded(static_cast<unsigned>(date.month()), 2) + "-" +
         common::format_zero_padded(static_cast<unsigned>(date.day()), 2);
}

std::string weekday(std::int64_t day) {
  // The names stand in the order of c_encoding(), where Sunday is 0. Day 0, 1970-01-01, encodes as
  // 4 and gives "Thu".
  static constexpr const char* kNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return kNames[std::chrono::weekday(date_of(day)).c_encoding()];
}

// Pads but never cuts: a number wider than its column pushes the rest of the line right instead of
// losing digits.
std::string right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string left(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string count_text(std::uint64_t n) { return common::format_integer(n); }

// `count` must not exceed `most`, or the bar outgrows kLongestBar; both charts pass the largest
// count of the same array. The division rounds down, so 3 of 7 gives 150 / 7 = 21 marks, while 1
// of 200 would give 0 and is raised to 1: a day with any request stays distinct from an empty one.
// An all-zero chart has `most` 0 and returns before the division.
std::string bar(std::uint64_t count, std::uint64_t most) {
  if (count == 0 || most == 0) return "";
  const std::uint64_t length = std::max<std::uint64_t>(1, count * kLongestBar / most);
  return std::string(length, '#');
}

// Every line plain ASCII and at most 79 columns, whatever names and the
// service's answer hold.
std::string finished(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    // The cut counts bytes and comes before the trimming, so blanks left at the cut go too.
    // Control bytes become "?", so a line break inside a subject or file name cannot start a line
    // of its own.
    std::string shown = line.substr(0, kWidest);
    for (char& c : shown) {
      const unsigned byte = common::byte_value(c);
      if (byte < 32 || byte > 126) c = '?';
    }
    out += common::trim_trailing_blanks(shown);
    out += '\n';
  }
  return out;
}

// Rounds to the nearest whole percent, halves upward, by adding half the total first: 3 of 40 is
// (300 + 20) / 40 = 8%. A total of 0 has no share and shows "-".
std::string share(std::uint64_t part, std::uint64_t total) {
  if (total == 0) return "-";
  return count_text((part * 100 + total / 2) / total) + "%";
}

// Builds the report as a list of raw lines. Each section appends its own to lines_, and finished()
// alone cuts and cleans them, so sections may add text from outside as it comes. The clock is read
// once, in the constructor, so that the heading, the charts and the file's age agree even when
// midnight passes meanwhile. build() is meant for one call per object, as lines_ is never cleared.
class Report {
 public:
  explicit Report(StatsPlatform& platform)
      : platform_(platform),
        now_(platform.clock.now()),
        today_(day_number(now_.year, now_.month, now_.day)) {}

  std::string build() {
    // Comes first because the log's directory and the lookup file's path are taken from it. An
    // ExecutionError here is not caught in this class and ends the whole report.
    const Config config = read_config(platform_.files);
    const std::string log_name = ActivityLog(config.data_dir).name();
    lines_.push_back("Request server statistics, " + common::format_log_date(now_) + " " +
                     common::format_log_time(now_));
    lines_.push_back("");
    activity(log_name);
    held_replies();
    lookup_file(config.lookup_path);
    callsign_service();
    return finished(lines_);
  }

 private:
  void activity(const std::string& log_name) {
    std::unique_ptr<common::ReadableFile> log;
    // A log that is missing or fails costs only this section; the report goes on with the next
    // one.
    try {
      log = platform_.files.open_read(log_name);
    } catch (const common::ExecutionError& error) {
      lines_.push_back(log_name + ": " +
                       (error.code() == common::kFileNotFound ? "none yet, no request was logged"
                                                              : "cannot be read"));
      lines_.push_back("");
      return;
    }
    ActivityTally tally;
    // Kept apart from the opening so that a failure halfway drops the tally: no chart is drawn
    // from a partly read log.
    try {
      tally = tally_activity_log(*log, now_);
    } catch (const common::ExecutionError&) {
      lines_.push_back(log_name + ": cannot be read");
      lines_.push_back("");
      return;
    }
    lines_.push_back(log_name + ": " + count_text(tally.requests) + " requests logged" +
                     (tally.skipped > 0
                          ? ", " + count_text(tally.skipped) + " lines of other forms skipped"
                          : ""));
    lines_.push_back("");
    daily_chart(tally);
    weekly_chart(tally);
    kinds(tally);
    subjects(tally);
  }

  void daily_chart(const ActivityTally& tally) {
    lines_.push_back("Requests a day, the last " + count_text(kStatsDays) + " days");
    const std::uint64_t most = *std::max_element(tally.per_day.begin(), tally.per_day.end());
    // per_day is indexed by age, 0 being today. Counting down puts the oldest day at the top and
    // today at the bottom.
    for (int age = kStatsDays - 1; age >= 0; --age) {
      const std::int64_t day = today_ - age;
      const std::uint64_t count = tally.per_day[static_cast<std::size_t>(age)];
      lines_.push_back("  " + month_day(day) + " " + weekday(day) + " " +
                       right(count_text(count), 6) + " |" + bar(count, most));
    }
    lines_.push_back("");
  }

  void weekly_chart(const ActivityTally& tally) {
    lines_.push_back("Requests a week, the last " + count_text(kStatsWeeks) + " weeks");
    const std::uint64_t most = *std::max_element(tally.per_week.begin(), tally.per_week.end());
    for (int week = kStatsWeeks - 1; week >= 0; --week) {
      // Weeks are spans of seven days counted back from today, not calendar weeks: week 0 runs
      // from today_ - 6 to today_, week 1 from today_ - 13 to today_ - 7.
      const std::int64_t last = today_ - std::int64_t{week} * 7;
      const std::uint64_t count = tally.per_week[static_cast<std::size_t>(week)];
      lines_.push_back("  " + month_day(last - 6) + " to " + month_day(last) + " " +
                       right(count_text(count), 6) + " |" + bar(count, most));
    }
    lines_.push_back("");
  }

  void kinds(const ActivityTally& tally) {
    // Indexed by the number of the request kind, so the order must follow RequestKind. A kind
    // added there without a label here would leave a null pointer in the table.
    static constexpr const char* kLabels[kRequestKinds] = {
        "H  home BBS", "C  city", "S  state", "Z  zip code", "I  information", "not recognized"};
    const std::string short_head = "last " + count_text(kShortSpan) + " days";
    const std::string long_head = "last " + count_text(kStatsWeeks) + " weeks";
    lines_.push_back(left("Requests by kind", 28) + right(short_head, 13) + right(long_head, 14));
    std::uint64_t short_total = 0;
    std::uint64_t long_total = 0;
    for (std::size_t kind = 0; kind < kRequestKinds; ++kind) {
      // The totals include the requests not recognized, so the share below is taken of all kinds
      // together.
      short_total += tally.kinds_short[kind];
      long_total += tally.kinds_long[kind];
      lines_.push_back(left(std::string("  ") + kLabels[kind], 28) +
                       right(count_text(tally.kinds_short[kind]), 13) +
                       right(count_text(tally.kinds_long[kind]), 14));
    }
    const auto unknown = static_cast<std::size_t>(RequestKind::kNotRecognized);
    lines_.push_back(left("  not recognized, share", 28) +
                     right(share(tally.kinds_short[unknown], short_total), 13) +
                     right(share(tally.kinds_long[unknown], long_total), 14));
    lines_.push_back("");
  }

  void subjects(const ActivityTally& tally) {
    lines_.push_back("Most asked subjects, the last " + count_text(kStatsWeeks) + " weeks");
    if (tally.top_subjects.empty()) lines_.push_back("  none");
    // Ten columns come before the subject, so finished() leaves at most 69 bytes of it.
    for (const auto& [subject, count] : tally.top_subjects) {
      lines_.push_back("  " + right(count_text(count), 6) + "  " +
                       (subject.empty() ? "(empty subject)" : subject));
    }
    lines_.push_back("");
  }

  void held_replies() {
    lines_.push_back("Replies waiting in hold files");
    const std::vector<HoldFile> held = list_hold_files(platform_.files);
    if (held.empty()) lines_.push_back("  none");
    for (const HoldFile& file : held) {
      lines_.push_back("  " + file.name + ": " + count_text(file.replies) + " replies, " +
                       count_text(file.bytes) + " bytes");
    }
    lines_.push_back("");
  }

  void lookup_file(const std::string& name) {
    const std::optional<std::uint64_t> size = platform_.files.file_size(name);
    if (!size) {
      lines_.push_back("Lookup file " + name + ": not found");
      lines_.push_back("");
      return;
    }
    std::string line = "Lookup file " + name + ": " + count_text(*size) + " bytes";
    if (const std::optional<common::LocalTime> changed = platform_.modified(name)) {
      // Counts calendar days, not spans of 24 hours: a file built at 23:50 is a day old twenty
      // minutes later. The sign is tested before count_text, whose unsigned parameter would turn
      // -1 into a huge number.
      const std::int64_t age = today_ - day_number(changed->year, changed->month, changed->day);
      line += ", built " + common::format_log_date(*changed) + " " +
              common::format_log_time(*changed).substr(0, 5) + ", " +
              (age < 0 ? "in the future" : count_text(age) + " days ago");
    }
    lines_.push_back(line);
    lines_.push_back("");
  }

  void callsign_service() {
    lines_.push_back("Callsign service (callsignd status)");
    using Outcome = common::ProcessResult::Outcome;
    common::ProcessResult result = platform_.processes.run({platform_.callsignd_program, "status"},
                                                           kStatusTimeLimit, kStatusOutputLimit);
    // No database of this user's: the machine's, whose service the programs
    // call when none of the user's answers.
    if (result.outcome == Outcome::kExited && result.status != 0) {
      common::ProcessResult machine =
          platform_.processes.run({platform_.callsignd_program, "status", "--system"},
                                  kStatusTimeLimit, kStatusOutputLimit);
      // The second answer replaces the first only on success. Otherwise the output and status of
      // the first call are the ones shown.
      if (machine.outcome == Outcome::kExited && machine.status == 0) result = std::move(machine);
    }
    switch (result.outcome) {
      case Outcome::kNotStarted:
        lines_.push_back("  not available: callsignd was not found");
        return;
      case Outcome::kTimedOut:
        lines_.push_back("  not available: no answer within " +
                         count_text(static_cast<std::uint64_t>(kStatusTimeLimit.count())) +
                         " seconds");
        return;
      // Here status holds the signal's number; for kExited it is the exit status.
      case Outcome::kSignalled:
        lines_.push_back("  not available: callsignd was ended by signal " +
                         count_text(static_cast<std::uint64_t>(result.status)));
        return;
      case Outcome::kExited:
        break;
    }
    std::size_t shown = 0;
    // A view into result.output, so `result` must stay unchanged until the loop ends.
    std::string_view rest = result.output;
    while (!rest.empty() && shown < kMostStatusLines) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines_.push_back("  " + std::string(line));
      ++shown;
      // Needed for a last line without LF: npos + 1 wraps to 0, nothing would be removed, and the
      // same line would repeat up to the limit.
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    // Stands after the loop, so the status appears even when the output was empty or cut at 12
    // lines.
    if (result.status != 0) {
      lines_.push_back("  (exit status " + count_text(static_cast<std::uint64_t>(result.status)) +
                       ")");
    }
  }

  StatsPlatform& platform_;
  // now_ must stay declared before today_: members are initialized in this order, and today_ is
  // computed from now_.
  common::LocalTime now_;
  std::int64_t today_;
  std::vector<std::string> lines_;
};

}  // namespace

std::string stats_report(StatsPlatform& platform) { return Report(platform).build(); }

int show_stats(StatsPlatform& platform, common::Console& console) {
  try {
    // The text is complete before anything is written, so a failure while building it leaves no
    // half report on the console.
    console.write(stats_report(platform));
    return 0;
  } catch (const common::ExecutionError& error) {
    console.write_error_line("DROVIK.CFG cannot be read (execution error " +
                             common::format_integer(error.code()) +
                             "): drovik --check tells what is missing.");
    return 1;
  }
}

}  // namespace drovik
