// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/unanswered_copy.h"

#include <algorithm>
#include <vector>

#include "common/byte_text.h"
#include "common/text_lines.h"

namespace drovik {
namespace {

constexpr std::size_t kCopyBlock = 1 << 16;

// Reads and drops the first `count` bytes of `file`.
void skip_bytes(common::ReadableFile& file, std::uint64_t count) {
  std::vector<char> block(kCopyBlock);
  while (count > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, kCopyBlock));
    const std::size_t got = file.read(block.data(), want);
    if (got == 0) return;
    count -= got;
  }
}

// The offset just after the first "/EX" line at or after `from`, or the
// file's length when there is none.
std::uint64_t after_end_of_message(common::FileSystem& files, const std::string& request_file,
                                   std::uint64_t from) {
  auto file = files.open_read(request_file);
  const std::uint64_t length = file->size();
  skip_bytes(*file, from);
  common::LineReader lines(std::move(file), request_file);
  std::string line;
  while (!lines.at_end()) {
    lines.read_line(line);
    if (common::is_end_of_message(line)) return from + lines.position();
  }
  return length;
}

}  // namespace

std::string unanswered_file_name(const std::string& request_file) {
  const std::size_t component = request_file.find_last_of("/\\");
  const std::size_t dot = request_file.rfind('.');
  const bool has_extension =
      dot != std::string::npos && (component == std::string::npos || dot > component);
  return (has_extension ? request_file.substr(0, dot) : request_file) + ".ERR";
}

std::uint64_t unanswered_start(common::FileSystem& files, const std::string& request_file,
                               const RequestProgress& progress, std::uint64_t reader_position) {
  if (!progress.message_start) return 0;
  if (!progress.reply_written) return *progress.message_start;
  if (progress.end_of_message_read) return progress.resume_at;
  return after_end_of_message(files, request_file, reader_position);
}

void copy_unanswered_messages(common::FileSystem& files, const std::string& request_file,
                              const RequestProgress& progress, std::uint64_t reader_position) {
  const std::uint64_t start = unanswered_start(files, request_file, progress, reader_position);
  auto source = files.open_read(request_file);
  if (start >= source->size()) return;
  skip_bytes(*source, start);
  common::append_whole(files, unanswered_file_name(request_file), [&](common::WritableFile& out) {
    std::vector<char> block(kCopyBlock);
    while (const std::size_t got = source->read(block.data(), block.size())) {
      out.append(std::string_view(block.data(), got));
    }
  });
}

}  // namespace drovik
