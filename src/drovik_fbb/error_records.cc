// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik_fbb/error_records.h"

#include <memory>

#include "common/error_log.h"
#include "common/execution_error.h"

namespace drovik_fbb {

// Returns what was added to the error log since it had a given size, cut into lines.
// new_error_records skips the old bytes, reads up to a fixed cap and passes the text to lines_of.
// Empty lines are kept: "a", CR LF, LF, "b" gives "a", "" and "b".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string> new_error_records(common::FileSystem& files, std::uint64_t old_size) {
  constexpr std::size_t kMostRecordBytes = 64 * 1024;
  try {
    // A missing log counts as size 0, which is never above old_size.
    if (files.file_size(common::kErrorLogName).value_or(0) <= old_size) return {};
    const std::unique_ptr<common::ReadableFile> log = files.open_read(common::kErrorLogName);
    common::skip_bytes(*log, old_size);
    std::string records(kMostRecordBytes, '\0');
    std::size_t filled = 0;
    // A read may return less than asked, so it repeats until the cap or the end.
    while (filled < records.size()) {
      const std::size_t got = log->read(records.data() + filled, records.size() - filled);
      if (got == 0) break;
      filled += got;
    }
    // Drops the unused zero bytes, which would otherwise join the last line.
    records.resize(filled);
    return lines_of(records);
  } catch (const common::ExecutionError&) {
    return {};
  }
}

}  // namespace drovik_fbb
