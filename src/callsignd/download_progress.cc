// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The bar is 20 characters, one for each 5 per cent done.

#include "callsignd/download_progress.h"

#include "callsignd/import_progress.h"
#include "common/numbers.h"

namespace callsignd {
namespace {

// Turns running byte counts into one terminal line that is overwritten in place. An update passes
// the show flag and a time limit before its text is built and handed to the writer; the time of
// the last write and the open-line flag carry over between calls. Starting a file first ends the
// line of the one before.
constexpr auto kShowEvery = std::chrono::milliseconds(250);
constexpr std::uint64_t kBarWidth = 20;

}  // namespace

std::string progress_bar_text(std::string_view name, std::uint64_t done, std::int64_t total) {
  std::string text(name);
  if (total <= 0) return text + " " + group_digits(done) + " bytes";
  const auto whole = static_cast<std::uint64_t>(total);
  // Capped, as more bytes than announced would make the count of dots and the padding before the
  // percentage wrap below zero.
  const std::uint64_t part = done > whole ? whole : done;
  const std::uint64_t filled = part * kBarWidth / whole;
  const std::string percent = common::format_integer(part * 100 / whole);
  text += " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
  text += std::string(3 - percent.size(), ' ') + percent + "% ";
  return text + group_digits(done) + " of " + group_digits(whole) + " bytes";
}

void DownloadProgress::start(std::string_view name) {
  finish();
  name_ = name;
  shown_ = {};
}

void DownloadProgress::update(std::uint64_t done, std::int64_t total) {
  if (!show_) return;
  const auto now = std::chrono::steady_clock::now();
  // A finished transfer skips the time limit, or the line could stay at an earlier percentage.
  const bool complete = total > 0 && done >= static_cast<std::uint64_t>(total);
  if (!complete && now - shown_ < kShowEvery) return;
  shown_ = now;
  write_("\r" + progress_bar_text(name_, done, total) + "  ");
  line_open_ = true;
}

void DownloadProgress::finish() {
  if (line_open_) write_("\n");
  line_open_ = false;
}

}  // namespace callsignd
