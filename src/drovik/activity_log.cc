// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/activity_log.h"

#include <string>

#include "common/byte_text.h"
#include "common/execution_error.h"

namespace drovik {
namespace {

// A header is shorter than this, a header and one request line are not.
constexpr std::uint64_t kHeaderOnlyLogSize = 60;
constexpr std::size_t kSeparatorLength = 66;
constexpr std::size_t kEchoPadding = 40;
constexpr std::size_t kEchoWidth = 74;

std::string log_header(std::string_view bbs_call, std::string_view reply_from,
                       const common::LocalTime& now) {
  std::string header = "SP " + std::string(bbs_call) + " < " + std::string(reply_from);
  header += common::kCrLf;
  header += "DROVIK log >" + common::format_log_date(now) + " " + common::format_log_time(now);
  header += common::kCrLf;
  header += common::kCrLf;
  return header;
}

}  // namespace

std::string format_request_line(const common::LocalTime& now, std::string_view return_address,
                                std::string_view subject, std::string_view status) {
  std::string line = common::format_log_date(now);
  line += ' ';
  line += common::format_log_time(now);
  line += "  ";
  line += return_address;
  line += ' ';
  line += subject;
  line += " ** ";
  line += status;
  line += " **";
  return line;
}

// The name is joined without a separator, so `data_dir` must bring its own: "LOGS/" gives
// "LOGS/DROVIK.LOG", and an empty prefix the bare name.
ActivityLog::ActivityLog(const std::string& data_dir) : name_(data_dir + "DROVIK.LOG") {}

bool ActivityLog::prepare(common::FileSystem& files, std::string_view bbs_call,
                          std::string_view reply_from, const common::LocalTime& now) {
  // A log that cannot be read is still tried for appending.
  try {
    // Opening is the whole test: the content is not looked at, and the handle is dropped at once.
    if (files.try_open_read(name_)) return true;
  } catch (const common::ExecutionError&) {
  }
  try {
    const std::string header = log_header(bbs_call, reply_from, now);
    // Appending instead of truncating keeps the lines of a log that exists but could not be opened
    // for reading; the header then follows them.
    common::append_whole(files, name_, [&](common::WritableFile& file) { file.append(header); });
    return true;
  } catch (const common::ExecutionError&) {
    return false;
  }
}

std::string ActivityLog::write_line(common::FileSystem& files, common::Console& console,
                                    std::string_view line) {
  // The line and its separator are built as one string so that a single append carries both, and a
  // failure cannot leave one without the other.
  std::string entry(line);
  entry += common::kCrLf;
  entry.append(kSeparatorLength, '-');
  entry += common::kCrLf;
  common::append_whole(files, name_, [&](common::WritableFile& file) { file.append(entry); });
  // The blanks fill out a short line and the cut limits a long one: 20 bytes are echoed as 60,
  // while 50 become 90 and are cut to 74. The caller gets the padded line uncut.
  const std::string padded = std::string(line) + std::string(kEchoPadding, ' ');
  console.status_line("SRV>:" + padded.substr(0, kEchoWidth));
  return padded;
}

void ActivityLog::drop_if_header_only(common::FileSystem& files) {
  const std::optional<std::uint64_t> size = files.file_size(name_);
  // Size alone decides: a log of 59 bytes is removed, one of 60 stays. When no size is given,
  // nothing is removed.
  if (size && *size < kHeaderOnlyLogSize) files.remove(name_);
}

}  // namespace drovik
