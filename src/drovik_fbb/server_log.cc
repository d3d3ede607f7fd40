// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik_fbb/server_log.h"

#include "common/byte_text.h"
#include "common/numbers.h"

namespace drovik_fbb {
namespace {

std::string stamp(const common::LocalTime& t) {
  return common::format_zero_padded(t.year, 4) + '-' + common::format_zero_padded(t.month, 2) +
         '-' + common::format_zero_padded(t.day, 2) + ' ' + common::format_log_time(t) + ' ';
}

}  // namespace

ServerLog::ServerLog(common::FileSystem& files, common::Clock& clock, std::string name)
    : files_(files), clock_(clock), name_(std::move(name)) {
  try {
    const auto size = files_.file_size(name_);
    if (size && *size > kLargestServerLog) files_.rename(name_, name_ + ".old");
  } catch (...) {
    // An old log that cannot be moved aside is written on.
  }
}

void ServerLog::write(std::string_view text) {
  const std::string prefix = stamp(clock_.now());
  std::string lines;
  while (true) {
    const std::size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    for (char& c : line) {
      if (common::byte_value(c) < 32) c = ' ';
    }
    lines += prefix + line + '\n';
    if (end == std::string_view::npos || end + 1 == text.size()) break;
    text.remove_prefix(end + 1);
  }
  try {
    common::append_whole(files_, name_, [&](common::WritableFile& file) { file.append(lines); });
  } catch (...) {
    // The log is the sysop's aid; the request matters more.
  }
}

}  // namespace drovik_fbb
