// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "lookup_record.h"

#include "byte_text.h"
#include "clock.h"
#include "numbers.h"

namespace common {

// Writes lookup lines and reads them back. format_lookup_record lays out the front and leaves the
// tail to complete_lookup_record, so lines from the sorted file end the same way. The readers work
// alone, without shared state, and answer an unfit line with nullopt or false. A view from
// place_window points into the caller's text, which must outlive it.
std::string format_lookup_record(std::string_view call_sign, std::string_view address,
                                 std::string_view place_data, std::string_view build_date) {
  std::string line(call_sign.substr(0, 12));
  // The cut above leaves short call signs short; "N0CALL" gains six blanks here.
  line.resize(12, ' ');
  line += address;
  line += ' ';
  return complete_lookup_record(line, place_data, build_date);
}

std::string complete_lookup_record(std::string_view sorted_line, std::string_view place_data,
                                   std::string_view build_date) {
  std::string record(sorted_line);
  if (place_data.empty()) {
    // The line already ends in a blank, so two stand before the date.
    record += ' ';
  } else {
    record += " { ";
    record += place_data;
    record += " } ";
  }
  record += build_date;
  return record;
}

std::string build_date_stamp(const LocalTime& now) {
  // 2007 % 100 is 7, which the padding turns into "07".
  return format_zero_padded(now.year % 100, 2) + format_zero_padded(now.month, 2) +
         format_zero_padded(now.day, 2);
}

std::optional<std::string> hierarchical_part(std::string_view line) {
  const std::size_t dot = line.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::size_t blank = line.find(' ', dot);  // the appended blank ends it otherwise
  std::string part(line.substr(dot, blank == std::string_view::npos ? line.npos : blank - dot));
  part += '.';
  return part;
}

std::optional<std::string_view> place_window(std::string_view line) {
  const std::size_t open = line.find('{');
  if (open == std::string_view::npos) return std::nullopt;
  // Starting past the "{" ignores any earlier "}".
  const std::size_t close = line.find('}', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  // 0-based: the window starts one past the byte after "{" and is close - open long.
  const std::size_t start = open + 2;
  // For "X {}", open is 2 and start equals the size, 4: an empty window, not nullopt.
  if (start >= line.size()) return std::string_view();
  return line.substr(start, close - open);
}

bool is_listable(std::string_view line) {
  const std::string_view trimmed = trim_blanks(line);
  if (trimmed.empty()) return false;
  // Where char is signed, bytes from 80h up would compare as negative without the cast.
  return static_cast<unsigned char>(trimmed.front()) > '9' && trimmed.back() != '.';
}

}  // namespace common
