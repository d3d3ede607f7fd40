// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/activity_stats.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "common/byte_text.h"
#include "drovik/lookup_scan.h"
#include "drovik/subject_words.h"

namespace drovik {
namespace {

// Far longer than a request line (a subject FBB hands over has at most 60
// characters): a longer line is no request line, and is never held whole.
constexpr std::size_t kLongestLine = 1024;
// The distinct subjects counted: enough for any real log; a log made to
// hold more counts only the first ones.
constexpr std::size_t kMostDistinctSubjects = 4096;
// The cut subject is also the key it is counted under, so subjects that differ only after 48
// characters share one count.
constexpr std::size_t kLongestSubjectShown = 48;
constexpr std::size_t kDatePart = 21;  // "MM-DD-YYYY HH:MM:SS  "

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Does not check its input: the caller must have made sure that both characters exist and are
// digits.
int two_digits(std::string_view text, std::size_t at) {
  return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

bool has_digits(std::string_view text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) {
    if (!is_digit(text[i])) return false;
  }
  return true;
}

// Does not validate the date. Two-digit months and days are held as given, even 99, so ok() can
// refuse them afterwards.
std::chrono::year_month_day calendar_date(int year, int month, int day) {
  return {std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
          std::chrono::day(static_cast<unsigned>(day))};
}

// The subject as the sysop reads it: its words, one blank between them,
// bytes beyond ASCII shown as "?", cut to a line's share.
std::string shown_subject(std::string_view subject) {
  std::string shown;
  for (const char c : subject) {
    const unsigned byte = common::byte_value(c);
    if (byte == ' ' || byte == '\t') {
      if (!shown.empty() && shown.back() != ' ') shown += ' ';
    } else {
      // One "?" stands for one byte, so a character of two bytes shows as two.
      shown += byte < 128 ? c : '?';
    }
  }
  if (!shown.empty() && shown.back() == ' ') shown.pop_back();
  if (shown.size() > kLongestSubjectShown) shown.resize(kLongestSubjectShown);
  return shown;
}

bool is_information_word(const std::string& word) {
  const std::string command = common::to_upper_ascii(common::trim_leading_blanks(word));
  return command == "I" || command == "INFO" || command == "?";
}

// Collects the counts of one pass over the log. Each line goes to take, or to skip when it was too
// long to hold; finish comes once, after the last line, and picks the top subjects.
class Tally {
 public:
  explicit Tally(const common::LocalTime& today)
      : today_(day_number(today.year, today.month, today.day)) {}

  void take(std::string_view line) {
    // Lines of these forms are left out of both counts, so they must be sorted out before the
    // parse, whose failures add to skipped.
    if (line.empty() || line == std::string(66, '-') || line.starts_with("SP ") ||
        line.starts_with("DROVIK log >")) {
      return;
    }
    const std::optional<LoggedRequest> request = parse_request_line(line);
    if (!request) {
      ++tally_.skipped;
      return;
    }
    ++tally_.requests;
    const std::int64_t age = today_ - request->day;
    // With 8 weeks, ages 0 to 55 are charted. A line dated after today has a negative age, which
    // must not become an array index; like an older one, it counts only in requests.
    if (age < 0 || age >= std::int64_t{kStatsWeeks} * 7) return;  // outside the charts
    const auto kind = static_cast<std::size_t>(kind_of(request->subject));
    if (age < kStatsDays) ++tally_.per_day[static_cast<std::size_t>(age)];
    // Ages 0 to 6 fall in week 0, 7 to 13 in week 1, and 55 in week 7.
    ++tally_.per_week[static_cast<std::size_t>(age / 7)];
    if (age < kShortSpan) ++tally_.kinds_short[kind];
    ++tally_.kinds_long[kind];
    const std::string subject = shown_subject(request->subject);
    const auto found = subjects_.find(subject);
    if (found != subjects_.end()) {
      // A subject already held keeps counting after the map is full; only new subjects are then
      // left out.
      ++found->second;
    } else if (subjects_.size() < kMostDistinctSubjects) {
      subjects_.emplace(subject, 1);
    }
  }

  void skip() { ++tally_.skipped; }

  ActivityTally finish() {
    std::vector<std::pair<std::string, std::uint64_t>> all(subjects_.begin(), subjects_.end());
    // The map yields subjects in ascending order, and the stable sort keeps that order among equal
    // counts.
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (all.size() > kMostSubjects) all.resize(kMostSubjects);
    tally_.top_subjects = std::move(all);
    return tally_;
  }

 private:
  std::int64_t today_;
  ActivityTally tally_;
  std::map<std::string, std::uint64_t> subjects_;
};

}  // namespace

std::int64_t day_number(int year, int month, int day) {
  return std::chrono::sys_days(calendar_date(year, month, day)).time_since_epoch().count();
}

std::optional<LoggedRequest> parse_request_line(std::string_view line) {
  // The minimum is 21 + 1 + 4 + 3 = 29 bytes: the date part, a one-character address, " ** " and
  // the final " **". It also keeps the fixed positions read below within the line.
  if (line.size() < kDatePart + 1 + 4 + 3 || line.size() > kLongestLine) return std::nullopt;
  for (const char c : line) {
    const unsigned byte = common::byte_value(c);
    if ((byte < 32 && byte != '\t') || byte == 127) return std::nullopt;
  }
  if (!has_digits(line, 0, 2) || line[2] != '-' || !has_digits(line, 3, 2) || line[5] != '-' ||
      !has_digits(line, 6, 4) || line[10] != ' ' || !has_digits(line, 11, 2) || line[13] != ':' ||
      !has_digits(line, 14, 2) || line[16] != ':' || !has_digits(line, 17, 2) ||
      line.substr(19, 2) != "  " || !line.ends_with(" **")) {
    return std::nullopt;
  }
  const int month = two_digits(line, 0);
  const int day = two_digits(line, 3);
  const int year = two_digits(line, 6) * 100 + two_digits(line, 8);
  // Refuses days such as 02-29-2026 before day_number is given the date.
  if (!calendar_date(year, month, day).ok()) return std::nullopt;
  if (two_digits(line, 11) > 23 || two_digits(line, 14) > 59 || two_digits(line, 17) > 59) {
    return std::nullopt;
  }
  const std::string_view body = line.substr(kDatePart, line.size() - kDatePart - 3);
  // The last mark is taken because a subject may hold one itself: "K1ABC A ** B ** OK" gives the
  // subject "A ** B" and the status "OK".
  const std::size_t status_mark = body.rfind(" ** ");
  if (status_mark == std::string_view::npos) return std::nullopt;
  const std::string_view addressed = body.substr(0, status_mark);
  // The first blank ends the address. An empty subject still has that blank, so "N0CALL  ** NS"
  // passes with an empty subject, while "N0CALL ** NS" is refused.
  const std::size_t blank = addressed.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  LoggedRequest request;
  request.day = day_number(year, month, day);
  request.subject = std::string(addressed.substr(blank + 1));
  request.status = std::string(body.substr(status_mark + 4));
  return request;
}

RequestKind kind_of(std::string_view subject) {
  std::array<std::string, 7> words;
  split_subject(subject, words);
  // Tested before the search parse, so an empty subject counts as a request for information and
  // not as unrecognized.
  if (words[0].empty() || is_information_word(words[0])) return RequestKind::kInformation;
  const std::optional<SearchRequest> search = parse_search_request(words);
  if (!search) return RequestKind::kNotRecognized;
  switch (search->type) {
    case 'H':
      return RequestKind::kHome;
    case 'C':
      return RequestKind::kCity;
    case 'S':
      return RequestKind::kState;
    default:
      return RequestKind::kZip;
  }
}

// Reads blocks of 64 KiB and cuts them at LF. A line that spans blocks is gathered in `line`,
// which never grows beyond 1025 bytes.
ActivityTally tally_activity_log(common::ReadableFile& log, const common::LocalTime& today) {
  Tally tally(today);
  std::string line;
  bool overlong = false;  // the line read holds more than kLongestLine bytes
  std::string block(std::size_t{1} << 16, '\0');
  const auto end_line = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (overlong) {
      tally.skip();
    } else {
      tally.take(line);
    }
    line.clear();
    overlong = false;
  };
  while (const std::size_t got = log.read(block.data(), block.size())) {
    std::string_view rest(block.data(), got);
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      const std::string_view piece = rest.substr(0, end);
      if (!overlong) {
        // The extra byte leaves room for the CR of a line of exactly 1024 characters. A line of
        // 1025 without a CR also gets through here, but parse_request_line refuses it by its
        // length.
        if (line.size() + piece.size() > kLongestLine + 1) {
          overlong = true;
          // From here to the next LF the pieces are dropped, and end_line counts the whole line as
          // one skipped.
          line.clear();
        } else {
          line.append(piece);
        }
      }
      // No LF is left in this block, so the line goes on in the next one.
      if (end == std::string_view::npos) break;
      end_line();
      rest.remove_prefix(end + 1);
    }
  }
  // Takes a last line that has no LF; a log that ends in LF leaves nothing here to count.
  if (!line.empty() || overlong) end_line();
  return tally.finish();
}

}  // namespace drovik
