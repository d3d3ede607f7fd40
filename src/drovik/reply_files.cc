// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Appending replies and mending torn reply files. A message ends with the
// line "/EX"; no other line of a reply starts with it (records that begin
// with "/" are never listed), so the last "/EX" CR LF at the start of a line
// marks the end of the last whole message in a file.

#include "drovik/reply_files.h"

#include <algorithm>
#include <memory>
#include <string>

#include "common/dos_names.h"

namespace drovik {
namespace {

constexpr std::size_t kScanBlock = std::size_t{1} << 16;
// What each block keeps of the bytes before it: enough for an end line and
// the line end before it that straddle two blocks.
constexpr std::size_t kOverlap = kMessageEnd.size() + 1;

// The offset just past the last whole message of `file`, read once from its
// first byte in blocks.
std::uint64_t whole_messages_end(common::ReadableFile& file) {
  std::uint64_t whole = 0;
  std::string window;
  std::uint64_t window_start = 0;  // the file offset of window[0]
  std::string block(kScanBlock, '\0');
  while (const std::size_t got = file.read(block.data(), block.size())) {
    window.append(block.data(), got);
    if (const std::size_t found = whole_messages_length(window, window_start)) {
      whole = window_start + found;
    }
    const std::size_t keep = std::min(window.size(), kOverlap);
    window_start += window.size() - keep;
    window.erase(0, window.size() - keep);
  }
  return whole;
}

}  // namespace

std::size_t whole_messages_length(std::string_view tail, std::uint64_t offset) {
  for (std::size_t at = tail.rfind(kMessageEnd); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : tail.rfind(kMessageEnd, at - 1)) {
    const bool line_start = at > 0 ? tail[at - 1] == '\n' : offset == 0;
    if (line_start) return at + kMessageEnd.size();
  }
  return 0;
}

std::string cut_file_name(const std::string& reply_file) {
  return common::with_extension(reply_file, ".CUT");
}

void ReplyFiles::append(common::FileSystem& files, const std::string& name,
                        std::string_view messages) {
  mend_once(files, name);
  common::append_whole(files, name, [&](common::WritableFile& file) { file.append(messages); });
}

// The cut bytes are kept before the file is cut: a kill in between keeps
// them twice, never loses them.
void ReplyFiles::mend_once(common::FileSystem& files, const std::string& name) {
  if (mended_.contains(name)) return;
  if (files.exists(name)) {
    const std::unique_ptr<common::ReadableFile> file = files.open_read(name);
    const std::uint64_t size = file->size();
    const std::uint64_t whole = whole_messages_end(*file);
    if (whole < size) {
      common::append_file_tail(files, name, whole, cut_file_name(name));
      files.truncate(name, whole);
    }
  }
  mended_.insert(name);
}

}  // namespace drovik
