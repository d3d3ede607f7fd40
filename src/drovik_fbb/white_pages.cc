// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik_fbb/white_pages.h"

#include <array>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "common/execution_error.h"
#include "drovik/bbs_address.h"

namespace drovik_fbb {
namespace {

constexpr std::size_t kCallSignField = 7;
constexpr std::size_t kHomeBbsField = 41;
constexpr std::size_t kCallFieldWidth = 12;
// FBB numbers records below 0xffff: far more than any white pages hold.
constexpr std::size_t kLargestFile = 0xffff * kWideRecord;
constexpr int kPathAccessError = 75;

struct Layout {
  std::size_t record_size;
  std::size_t home_offset;  // after the two dates
};

constexpr std::array<Layout, 2> kLayouts{{{kWideRecord, 40}, {kNarrowRecord, 32}}};

// The NUL-terminated string at the start of `field`, or nothing when the
// field holds no NUL.
std::optional<std::string_view> c_string(std::string_view field) {
  const std::size_t end = field.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  return field.substr(0, end);
}

bool is_call_sign(std::string_view call) {
  if (call.empty() || call.size() > kCallSignField - 1) return false;
  for (const char c : call) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// FBB keeps routes in printable ASCII; a date read as text is not.
bool is_printable(std::string_view text) {
  for (const char c : text) {
    if (c < 32 || c > 126) return false;
  }
  return true;
}

// The sysop's kill clears the first byte of the call sign and of the home
// BBS; the slot stays.
bool is_killed(std::string_view record, const Layout& layout) {
  return record[0] == '\0' && record[layout.home_offset] == '\0';
}

// Whether `record` reads as a record of `layout`.
bool reads_as(std::string_view record, const Layout& layout) {
  if (is_killed(record, layout)) return true;
  const auto call = c_string(record.substr(0, kCallSignField));
  const auto home = c_string(record.substr(layout.home_offset, kHomeBbsField));
  return call && is_call_sign(*call) && home && is_printable(*home);
}

struct Reading {
  Layout layout;
  std::size_t usable_homes = 0;
  bool exact = false;
};

std::optional<Reading> read_by(std::string_view bytes, const Layout& layout) {
  const std::size_t records = bytes.size() / layout.record_size;
  if (records == 0 && !bytes.empty()) return std::nullopt;
  Reading reading{layout, 0, bytes.size() % layout.record_size == 0};
  for (std::size_t i = 0; i < records; ++i) {
    const std::string_view record = bytes.substr(i * layout.record_size, layout.record_size);
    if (!reads_as(record, layout)) return std::nullopt;
    if (is_killed(record, layout)) continue;
    if (drovik::is_bbs_address(*c_string(record.substr(layout.home_offset, kHomeBbsField)))) {
      ++reading.usable_homes;
    }
  }
  return reading;
}

bool better(const Reading& a, const Reading& b) {
  if (a.exact != b.exact) return a.exact;
  return a.usable_homes > b.usable_homes;
}

Layout choose_layout(std::string_view bytes) {
  std::optional<Reading> chosen;
  for (const Layout& layout : kLayouts) {
    std::optional<Reading> reading = read_by(bytes, layout);
    if (reading && (!chosen || better(*reading, *chosen))) chosen = reading;
  }
  if (!chosen) {
    throw std::invalid_argument("its records are neither of " + std::to_string(kWideRecord) +
                                " nor of " + std::to_string(kNarrowRecord) +
                                " bytes: not FBB's white pages");
  }
  return chosen->layout;
}

}  // namespace

WhitePages read_white_pages(std::string_view bytes) {
  const Layout layout = choose_layout(bytes);
  WhitePages pages;
  pages.record_size = layout.record_size;
  pages.partial_bytes = bytes.size() % layout.record_size;
  std::unordered_set<std::string> taken;
  for (std::size_t at = 0; at + layout.record_size <= bytes.size(); at += layout.record_size) {
    const std::string_view record = bytes.substr(at, layout.record_size);
    if (is_killed(record, layout)) {
      ++pages.passed_over;
      continue;
    }
    const std::string_view call = *c_string(record.substr(0, kCallSignField));
    const std::string_view home = *c_string(record.substr(layout.home_offset, kHomeBbsField));
    // FBB answers for a call sign from its first record; so does the export.
    const bool first = taken.emplace(call).second;
    if (!first || !drovik::is_bbs_address(home)) {
      ++pages.passed_over;
      continue;
    }
    pages.stations.push_back({std::string(call), std::string(home)});
  }
  return pages;
}

std::string read_settled(common::FileSystem& files, const std::string& path) {
  std::string last = common::read_whole_file(files, path, kLargestFile);
  for (int read = 1; read < kSettlingReads; ++read) {
    std::string again = common::read_whole_file(files, path, kLargestFile);
    if (again == last) return again;
    last = std::move(again);
  }
  throw common::ExecutionError(kPathAccessError, path);
}

std::string format_hlookup(const std::vector<WhitePagesStation>& stations) {
  std::string text;
  for (const WhitePagesStation& station : stations) {
    std::string line = station.call_sign;
    line.resize(kCallFieldWidth, ' ');
    text += line;
    text += '.';
    text += station.home_bbs;
    text += "\r\n";
  }
  return text;
}

}  // namespace drovik_fbb
