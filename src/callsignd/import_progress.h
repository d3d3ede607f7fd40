// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// What an import tells the sysop: on a terminal, a progress line rewritten
// in place (records done, records a second); at the end, a summary of
// records read, imported and skipped with a count for each reason.

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace callsignd {

struct ImportSummary {
  std::uint64_t records_read = 0;
  std::uint64_t imported = 0;
  // Records left out, by reason ("expired", "not active", ...).
  std::map<std::string, std::uint64_t> skipped;
  // Records taken after a repair, by kind ("extra delimiters rejoined").
  std::map<std::string, std::uint64_t> repaired;

  void skip(const std::string& reason) { ++skipped[reason]; }
  std::uint64_t skipped_total() const;
};

// The summary as the sysop reads it, lines ending in LF.
std::string format_summary(std::string_view kind, const ImportSummary& summary);

// A decimal with thousands separated by commas, independent of the locale.
std::string group_digits(std::uint64_t value);

// Counts records and, when `show` is set (a terminal), shows the count and
// the rate at most a few times a second through `write`, rewriting one line.
class ImportProgress {
 public:
  using Writer = std::function<void(std::string_view)>;
  ImportProgress(bool show, Writer write);

  // A new file starts; its records count from 0 on the progress line.
  void start(std::string_view file_name);
  // One record read.
  void record() {
    ++count_;
    if ((count_ & 0x3FFF) == 0) maybe_show();
  }
  // Ends the progress line.
  void finish();

 private:
  void maybe_show();

  bool show_;
  Writer write_;
  std::string file_;
  std::uint64_t count_ = 0;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point shown_;
  bool line_open_ = false;
};

}  // namespace callsignd
