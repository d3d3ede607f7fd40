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

ActivityLog::ActivityLog(const std::string& data_dir) : name_(data_dir + "DROVIK.LOG") {}

bool ActivityLog::prepare(common::FileSystem& files, std::string_view bbs_call,
                          std::string_view reply_from, const common::LocalTime& now) {
  try {
    files.open_read(name_);
    return true;
  } catch (const common::ExecutionError&) {
  }
  try {
    const std::string header = log_header(bbs_call, reply_from, now);
    common::append_whole(files, name_, [&](common::WritableFile& file) { file.append(header); });
    return true;
  } catch (const common::ExecutionError&) {
    return false;
  }
}

void ActivityLog::write_line(common::FileSystem& files, std::string_view line) {
  std::string entry(line);
  entry += common::kCrLf;
  entry.append(kSeparatorLength, '-');
  entry += common::kCrLf;
  common::append_whole(files, name_, [&](common::WritableFile& file) { file.append(entry); });
}

void ActivityLog::drop_if_header_only(common::FileSystem& files) {
  const std::optional<std::uint64_t> size = files.file_size(name_);
  if (size && *size < kHeaderOnlyLogSize) files.remove(name_);
}

}  // namespace drovik
