// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Reads text lines as the BBS and the sysop's editors write them: CR LF, a
// lone LF and a lone CR each end a line, and a last line without a line end
// is a line too. A 1Ah byte is an ordinary byte. A line never carries a line
// end byte, so nothing read here can start a new line in a file written later.
// Memory stays bounded whatever the file holds: a line longer than
// kMaxLineLength is damage, not text, and is cut there.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "file_system.h"

namespace common {

// The longest line the programs take in, in bytes. Every record and setting
// they read is far shorter (a lookup record is under 200 bytes).
inline constexpr std::size_t kMaxLineLength = std::size_t{64} << 10;

class LineReader {
 public:
  // `name` is the file's name for errors.
  LineReader(std::unique_ptr<ReadableFile> file, std::string name);

  // True when no byte is left to read.
  bool at_end();

  // Reads the next line into `line`, without its line end. A longer line
  // gives its first kMaxLineLength bytes; the rest of it, up to its line end,
  // is read and dropped. At the end of the file it throws ExecutionError 62
  // ("Input past end of file").
  void read_line(std::string& line);
  std::string read_line();

  // Byte offset of the first byte not yet consumed: after a read_line() it is
  // the start of the next line.
  std::uint64_t position() const { return consumed_; }

 private:
  bool fill();  // false at the end of the file

  std::unique_ptr<ReadableFile> file_;
  std::string name_;
  std::string buffer_;
  std::size_t next_ = 0;        // first unread byte in buffer_
  std::uint64_t consumed_ = 0;  // bytes of the file consumed
  bool eof_ = false;
};

// Reads a whole small text file (a configuration, a trailer file) as lines.
// Throws what FileSystem::open_read throws.
std::unique_ptr<LineReader> open_lines(FileSystem& files, const std::string& name);

}  // namespace common
