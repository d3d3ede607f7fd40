// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Plain files through read(2) and zip members through libzip, both behind
// ByteSource, and the block-wise line splitter over them.

#include "callsignd/input_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/byte_text.h"
#include "common/descriptor_io.h"

namespace callsignd {
namespace {

constexpr std::size_t kBlockSize = 1 << 20;

class PlainFile final : public ByteSource {
 public:
  PlainFile(int fd, std::string name) : file_(fd), name_(std::move(name)) {}

  std::size_t read(char* buffer, std::size_t size) override {
    const ssize_t got = common::read_some(file_.fd(), buffer, size);
    // Checked before the cast, which would turn -1 into a huge size.
    if (got < 0) throw ImportError("cannot read " + name_ + ": " + std::strerror(errno));
    return static_cast<std::size_t>(got);
  }
  const std::string& name() const override { return name_; }

 private:
  common::UniqueDescriptor file_;
  std::string name_;
};

// Reads through the handle of the archive it came from, so the ZipArchive must outlive it.
class ZipMember final : public ByteSource {
 public:
  ZipMember(zip_file_t* file, std::string name) : file_(file), name_(std::move(name)) {}
  ~ZipMember() override { zip_fclose(file_); }

  std::size_t read(char* buffer, std::size_t size) override {
    const zip_int64_t got = zip_fread(file_, buffer, size);
    if (got < 0) {
      throw ImportError("cannot read " + name_ + ": " +
                        zip_error_strerror(zip_file_get_error(file_)));
    }
    return static_cast<std::size_t>(got);
  }
  const std::string& name() const override { return name_; }

 private:
  zip_file_t* file_;
  std::string name_;
};

// Zip names separate directories with '/': "data/EN.dat" gives "EN.dat", a name without a slash is
// kept whole, and a directory entry ending in '/' gives an empty name.
std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::unique_ptr<ByteSource> open_plain_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ImportError("cannot open " + path + ": " + std::strerror(errno));
  return std::make_unique<PlainFile>(fd, path);
}

// A file that is missing, unreadable or shorter than four bytes gives false, not an error. So does
// a zip archive without members, which starts with a different signature.
bool is_zip_file(const std::string& path) {
  const common::UniqueDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return false;
  char magic[4] = {};
  return ::read(file.fd(), magic, sizeof magic) == 4 && std::memcmp(magic, "PK\x03\x04", 4) == 0;
}

namespace {
zip_t* open_zip(const std::string& path, int flags) {
  int error_code = 0;
  zip_t* archive = zip_open(path.c_str(), flags, &error_code);
  if (archive == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    // Copied into a string because zip_error_fini() frees the text that libzip returns.
    const std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ImportError("cannot read the zip archive " + path + ": " + message);
  }
  return archive;
}
}  // namespace

void check_zip_archive(const std::string& path) {
  if (!is_zip_file(path)) throw ImportError(path + ": not a zip archive");
  // Opened only for the stricter consistency checks of ZIP_CHECKCONS, then dropped at once.
  zip_discard(open_zip(path, ZIP_RDONLY | ZIP_CHECKCONS));
}

ZipArchive::ZipArchive(const std::string& path)
    : path_(path), archive_(open_zip(path, ZIP_RDONLY)) {}

ZipArchive::~ZipArchive() { zip_discard(archive_); }

std::vector<std::string> ZipArchive::member_names() const {
  std::vector<std::string> names;
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
    // Entries whose name libzip cannot give are left out, so a position in the result need not be
    // the index in the archive.
    if (name != nullptr) names.emplace_back(name);
  }
  return names;
}

// Goes through the entries in archive order and takes the first match, so of two members with the
// same base name in different directories the later one is never opened. A missing member gives
// nullptr, while one that is there but cannot be opened throws.
std::unique_ptr<ByteSource> ZipArchive::open_member(std::string_view name) {
  const std::string wanted = common::to_upper_ascii(name);
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* member = zip_get_name(archive_, index, 0);
    if (member == nullptr || common::to_upper_ascii(base_name(member)) != wanted) continue;
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (file == nullptr) {
      throw ImportError("cannot read " + std::string(member) + " in " + path_ + ": " +
                        zip_strerror(archive_));
    }
    return std::make_unique<ZipMember>(file, path_ + ":" + member);
  }
  return nullptr;
}

// Drops the bytes before start_, moves the pending ones to the front and appends up to one block.
// This invalidates every view and offset into buffer_, which is why a line from next() lasts only
// until the next call.
bool LineReader::fill() {
  if (at_end_) return false;
  buffer_.erase(0, start_);
  start_ = 0;
  const std::size_t old_size = buffer_.size();
  buffer_.resize(old_size + kBlockSize);
  const std::size_t got = source_.read(buffer_.data() + old_size, kBlockSize);
  // A source may give less than a block; the unused tail is trimmed so that it is not searched as
  // data.
  buffer_.resize(old_size + got);
  if (got == 0) at_end_ = true;
  return got > 0;
}

std::optional<std::string_view> LineReader::next() {
  cut_ = false;
  std::size_t searched = start_;
  for (;;) {
    const void* found = std::memchr(buffer_.data() + searched, '\n', buffer_.size() - searched);
    if (found != nullptr) {
      const std::size_t end = static_cast<const char*>(found) - buffer_.data();
      std::string_view line(buffer_.data() + start_, end - start_);
      // The limit counts the text without its CR: 4,096 bytes and a CR pass, 4,097 bytes without
      // one are cut.
      if (line.size() > kMaxRecordBytes + (line.ends_with('\r') ? 1 : 0)) return cut_line();
      start_ = end + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      return line;
    }
    // One byte more may be the CR of a line end still to come.
    if (buffer_.size() - start_ > kMaxRecordBytes + 1) return cut_line();
    // Where the search goes on once fill() has moved the pending bytes to the front. With start_
    // at 1,000 and 1,300 bytes held, the 300 pending ones land at 0 to 299 and the search resumes
    // at 300, so no byte is searched twice.
    searched = buffer_.size() - start_;
    if (!fill()) break;
  }
  // Input that ends in LF leaves nothing here, so "a\n" gives one line and no empty one after it.
  if (start_ >= buffer_.size()) return std::nullopt;
  std::string_view line(buffer_.data() + start_, buffer_.size() - start_);
  start_ = buffer_.size();
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Still possible here: the loop lets 4,097 pending bytes through in case the last is a CR.
  if (line.size() > kMaxRecordBytes) {
    cut_ = true;
    line = line.substr(0, kMaxRecordBytes);
  }
  return line;
}

std::string_view LineReader::cut_line() {
  cut_ = true;
  // A copy, because fill() below discards these bytes from buffer_. Both calls in next() come with
  // more than kMaxRecordBytes pending, so the start is always full length.
  cut_start_.assign(buffer_, start_, kMaxRecordBytes);
  for (;;) {
    const void* found = std::memchr(buffer_.data() + start_, '\n', buffer_.size() - start_);
    if (found != nullptr) {
      const std::size_t end = static_cast<const char*>(found) - buffer_.data();
      start_ = end + 1;
      break;
    }
    // Marks all held bytes as used, so fill() drops them and the buffer does not grow with the
    // line. At the end of the source it also makes the following next() return nothing.
    start_ = buffer_.size();
    if (!fill()) break;
  }
  return cut_start_;
}

void split_fields(std::string_view line, char delimiter, std::vector<std::string_view>& fields,
                  std::size_t max_fields) {
  fields.clear();
  for (;;) {
    // With max_fields 2, "a|b|c" gives "a" and "b|c"; with 0 or 1 the whole line is one field.
    if (fields.size() + 1 >= max_fields) {
      fields.push_back(line);
      return;
    }
    const std::size_t at = line.find(delimiter);
    // Without a delimiter `at` is npos and substr() takes all that is left, so an empty line gives
    // one empty field. The fields are views into the caller's line and last no longer than its
    // bytes.
    fields.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return;
    line.remove_prefix(at + 1);
  }
}

}  // namespace callsignd
