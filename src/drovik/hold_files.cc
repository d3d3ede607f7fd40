// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/hold_files.h"

#include <algorithm>
#include <memory>

#include "common/byte_text.h"
#include "common/execution_error.h"
#include "drovik/reply_files.h"

namespace drovik {

// Recognises hold files by name and counts the replies in them. This one test serves both
// hold_file_for, which tries the sysop's text with and without the extension, and list_hold_files,
// which applies it before opening a file. A dot may stand only between digits: 2.5.OUT passes,
// while .5.OUT, 5..OUT and .OUT do not.
bool is_hold_file_name(const std::string& name) {
  constexpr std::string_view kExtension = ".OUT";
  if (name.size() <= kExtension.size()) return false;
  const std::string number = name.substr(0, name.size() - kExtension.size());
  if (common::to_upper_ascii(name.substr(number.size())) != kExtension) return false;
  if (number.front() == '.' || number.back() == '.') return false;
  if (std::count(number.begin(), number.end(), '.') > 1) return false;
  return std::all_of(number.begin(), number.end(),
                     [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

std::optional<std::string> hold_file_for(const std::string& text) {
  // The text comes back as typed, so "900.out" keeps its small letters.
  if (is_hold_file_name(text)) return text;
  if (is_hold_file_name(text + ".OUT")) return text + ".OUT";
  return std::nullopt;
}

std::uint64_t count_whole_replies(common::FileSystem& files, const std::string& name) {
  const std::unique_ptr<common::ReadableFile> file = files.open_read(name);
  // A reply ends where "/EX" CR LF starts a line; the block keeps the bytes
  // of an end line that straddles two reads.
  std::uint64_t count = 0;
  std::string window = "\n";  // the file's start is a line start
  std::string block(std::size_t{1} << 16, '\0');
  const std::string needle = "\n" + std::string(kMessageEnd);
  while (const std::size_t got = file->read(block.data(), block.size())) {
    window.append(block.data(), got);
    std::size_t at = 0;
    // The step stops one byte short of the needle, so the LF that ends one match can begin the
    // next.
    for (; (at = window.find(needle, at)) != std::string::npos; at += needle.size() - 1) ++count;
    // One byte less than the needle is kept: enough to complete a straddling match, too little to
    // count a match twice.
    const std::size_t keep = std::min(window.size(), needle.size() - 1);
    window.erase(0, window.size() - keep);
  }
  return count;
}

std::vector<HoldFile> list_hold_files(common::FileSystem& files) {
  std::vector<HoldFile> held;
  for (const std::string& name : files.list_directory("")) {
    if (!is_hold_file_name(name) || !files.exists(name)) continue;
    HoldFile file{name, files.file_size(name).value_or(0), 0};
    // A throw leaves `replies` at 0, not at a partial count, and the file stays in the list.
    try {
      file.replies = count_whole_replies(files, name);
    } catch (const common::ExecutionError&) {
    }
    held.push_back(file);
  }
  // Names compare as text, so 1200.OUT comes before 900.OUT.
  std::sort(held.begin(), held.end(),
            [](const HoldFile& a, const HoldFile& b) { return a.name < b.name; });
  return held;
}

}  // namespace drovik
