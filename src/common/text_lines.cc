// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "text_lines.h"

#include <algorithm>
#include <cstring>

#include "execution_error.h"

namespace common {
namespace {
// Splits a file into lines ending in CR, LF or CR LF, reading blocks of up to 65,536 bytes. Both
// at_end() and read_line() go through fill(), which leaves at least one unread byte at next_ or
// reports the end. consumed_ counts every byte passed, including line ends and text dropped for
// length.
constexpr std::size_t kBlockSize = 1 << 16;
}

LineReader::LineReader(std::unique_ptr<ReadableFile> file, std::string name)
    : file_(std::move(file)), name_(std::move(name)) {}

bool LineReader::fill() {
  if (next_ < buffer_.size()) return true;
  // Once a read has returned nothing, the file is not read again.
  if (eof_) return false;
  buffer_.resize(kBlockSize);
  const std::size_t got = file_->read(buffer_.data(), buffer_.size());
  buffer_.resize(got);
  next_ = 0;
  if (got == 0) eof_ = true;
  return got != 0;
}

bool LineReader::at_end() { return !fill(); }

namespace {
// Appends what still fits below the line length limit.
void append_bounded(std::string& line, const char* bytes, std::size_t count) {
  // Only the stored text is bounded; the caller still steps over all the bytes, so the next line
  // starts in the right place.
  if (line.size() < kMaxLineLength)
    line.append(bytes, std::min(count, kMaxLineLength - line.size()));
}
}  // namespace

void LineReader::read_line(std::string& line) {
  line.clear();
  if (!fill()) throw ExecutionError(kInputPastEnd, name_);
  for (;;) {
    const char* start = buffer_.data() + next_;
    const std::size_t avail = buffer_.size() - next_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
    const std::size_t scan = lf ? static_cast<std::size_t>(lf - start) : avail;
    // The search for CR stops at the LF, so the earlier line end wins: "ab\ncd\r" yields "ab"
    // first.
    const char* cr = static_cast<const char*>(std::memchr(start, '\r', scan));
    if (cr != nullptr) {
      const std::size_t len = static_cast<std::size_t>(cr - start);
      append_bounded(line, start, len);
      // Position and text are settled before fill() below, which may replace the buffer and leave
      // start and cr dangling.
      next_ += len + 1;
      consumed_ += len + 1;
      // CR LF is one line end, even when the LF starts the next block.
      if (fill() && buffer_[next_] == '\n') {
        ++next_;
        ++consumed_;
      }
      return;
    }
    if (lf != nullptr) {
      append_bounded(line, start, scan);
      next_ += scan + 1;
      consumed_ += scan + 1;
      return;
    }
    append_bounded(line, start, avail);
    next_ += avail;
    consumed_ += avail;
    // Otherwise the line goes on in the next block: "ab" and then "c\n" give "abc".
    if (!fill()) return;  // a last line without a line end
  }
}

std::string LineReader::read_line() {
  std::string line;
  read_line(line);
  return line;
}

std::unique_ptr<LineReader> open_lines(FileSystem& files, const std::string& name) {
  return std::make_unique<LineReader>(files.open_read(name), name);
}

}  // namespace common
