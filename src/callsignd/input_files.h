// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The bytes of the files a sysop downloads: a plain file, or a member of the
// zip archive the file came in (read with libzip, never unpacked to disk),
// and the lines in them. Lines end at LF with a CR before it removed, so the
// CR LF files and the LF files read alike. A line longer than any record of
// the public files is cut: its first bytes are handed out marked as cut and
// the rest is passed over, so memory stays bounded whatever a file holds.

#pragma once

#include <zip.h>

#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace callsignd {

// A file that cannot be read, or is not what the import was told it is;
// the message names the file.
class ImportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs the import `step` and returns what it returns. Memory that runs out
// leaves it as an ImportError saying "out of memory", as every message of
// the program says it, also where a caller shows what() as it stands.
template <typename Step>
auto reporting_memory(Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    throw ImportError("out of memory");
  }
}

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`; 0 at the end. Throws ImportError.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  // The name the messages use.
  virtual const std::string& name() const = 0;
};

// The plain file at `path`. Throws ImportError when it cannot be opened.
std::unique_ptr<ByteSource> open_plain_file(const std::string& path);

// True when the file at `path` starts like a zip archive.
bool is_zip_file(const std::string& path);

// Throws ImportError unless the file at `path` is a whole zip archive: its
// directory at the end is there and agrees with its entries, which a cut or
// damaged download does not.
void check_zip_archive(const std::string& path);

class ZipArchive {
 public:
  // Throws ImportError when `path` is not a readable zip archive.
  explicit ZipArchive(const std::string& path);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // The names of its members, in archive order.
  std::vector<std::string> member_names() const;
  // The member whose name, without any directory part, equals `name` in any
  // letter case; nothing when there is none.
  std::unique_ptr<ByteSource> open_member(std::string_view name);

 private:
  std::string path_;
  zip_t* archive_ = nullptr;
};

// The longest record the importers take, in bytes: the longest record the
// formats define (an FCC EN record of 30 fields at their widest) is under
// 700 bytes, real ones under 1 KB. A longer line or record is damage and is
// skipped and counted like a malformed one.
inline constexpr std::size_t kMaxRecordBytes = 4096;
// The reason the import summaries give for such records.
inline constexpr std::string_view kTooLongReason = "records longer than 4,096 bytes";
static_assert(kMaxRecordBytes == 4096, "kTooLongReason names the limit");

// The lines of a source, read in large blocks; at most one block and
// kMaxRecordBytes are held, however long a line is.
class LineReader {
 public:
  explicit LineReader(ByteSource& source) : source_(source) {}

  // The next line without its LF (and without a CR right before it); valid
  // until the next call. Nothing at the end; a last line without LF counts.
  // A line longer than kMaxRecordBytes gives its first kMaxRecordBytes
  // bytes, and cut() is true until the next call.
  std::optional<std::string_view> next();
  bool cut() const { return cut_; }

 private:
  bool fill();
  // Keeps the start of the long line at start_ and passes over the rest,
  // up to and with its LF.
  std::string_view cut_line();

  ByteSource& source_;
  std::string buffer_;
  std::string cut_start_;
  std::size_t start_ = 0;
  bool at_end_ = false;
  bool cut_ = false;
};

// `line` split at every `delimiter`, empty fields and trailing empty fields
// kept: "a||b|" gives a, "", b, "". With `max_fields`, the last field holds
// the rest of the line, delimiters and all, so a reader that needs only the
// first fields of a long record does not split it all.
void split_fields(std::string_view line, char delimiter, std::vector<std::string_view>& fields,
                  std::size_t max_fields = std::string_view::npos);

}  // namespace callsignd
