// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Progress line and summary of an import. The progress line is checked only
// every 16,384 records, so counting costs nothing against the parsing.

#include "callsignd/import_progress.h"

#include "common/numbers.h"

namespace callsignd {
namespace {

using Clock = std::chrono::steady_clock;

// Least time between two rewrites of the line. The clock is read only when record() reaches a
// multiple of 16,384, so a slow import updates less often, and a file with fewer records than that
// shows no line.
constexpr auto kShowEvery = std::chrono::milliseconds(250);

}  // namespace

std::uint64_t ImportSummary::skipped_total() const {
  std::uint64_t total = 0;
  for (const auto& [reason, count] : skipped) total += count;
  return total;
}

std::string group_digits(std::uint64_t value) {
  const std::string plain = common::format_integer(value);
  std::string out;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // A comma goes before digit i when the digits from i on are a multiple of three: 1234567 gets
    // one at i = 1 (6 left) and at i = 4 (3 left), giving 1,234,567. Without i > 0, 123456 would
    // start with a comma.
    if (i > 0 && (plain.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(plain[i]);
  }
  return out;
}

std::string format_summary(std::string_view kind, const ImportSummary& summary) {
  std::string text = "import " + std::string(kind) + ": ";
  text += group_digits(summary.records_read) + " records read, ";
  text += group_digits(summary.imported) + " imported, ";
  text += group_digits(summary.skipped_total()) + " skipped\n";
  for (const auto& [reason, count] : summary.skipped) {
    text += "  skipped, " + reason + ": " + group_digits(count) + "\n";
  }
  for (const auto& [kind_of_repair, count] : summary.repaired) {
    text += "  repaired, " + kind_of_repair + ": " + group_digits(count) + "\n";
  }
  return text;
}

ImportProgress::ImportProgress(bool show, Writer write) : show_(show), write_(std::move(write)) {}

void ImportProgress::start(std::string_view file_name) {
  finish();
  file_ = file_name;
  count_ = 0;
  // Setting shown_ as well makes the first line of a file wait the full interval.
  started_ = shown_ = Clock::now();
}

void ImportProgress::maybe_show() {
  if (!show_) return;
  const Clock::time_point now = Clock::now();
  if (now - shown_ < kShowEvery) return;
  shown_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  const auto rate =
      static_cast<std::uint64_t>(seconds > 0 ? static_cast<double>(count_) / seconds : 0);
  // The CR goes back over the old line; the trailing spaces cover what is left of it when a
  // falling rate makes the new text up to three characters shorter.
  write_("\r" + file_ + ": " + group_digits(count_) + " records, " + group_digits(rate) +
         " a second   ");
  line_open_ = true;
}

void ImportProgress::finish() {
  // Only an open line gets its LF, so a second call, or an import that showed nothing, writes
  // nothing.
  if (line_open_) write_("\n");
  line_open_ = false;
}

}  // namespace callsignd
