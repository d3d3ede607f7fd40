// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The POSIX file layer: plain open/read/write/close with errno mapped to the
// execution error codes, and a write buffer so that a reply costs a few
// system calls rather than one per line.

#include "file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "descriptor_io.h"
#include "execution_error.h"

namespace common {
namespace {

// The parent directory of `name`, as a path for stat().
std::string parent_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An open that failed with ENOENT is a missing file when its directory is
// there, a missing path otherwise.
[[noreturn]] void throw_for(int err, const std::string& name) {
  int code = error_code_for_errno(err);
  if (err == ENOENT && !is_directory(parent_of(name))) code = kPathNotFound;
  throw ExecutionError(code, name);
}

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, std::uint64_t size, std::string name)
      : fd_(fd), size_(size), name_(std::move(name)) {}
  ~PosixReadableFile() override { ::close(fd_); }

  std::size_t read(char* buf, std::size_t n) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno != EINTR) throw_for(errno, name_);
    }
  }
  std::uint64_t size() const override { return size_; }

 private:
  int fd_;
  std::uint64_t size_;
  std::string name_;
};

class PosixWritableFile final : public WritableFile {
 public:
  PosixWritableFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) {
      try {
        close();
      } catch (const ExecutionError&) {
        // Lost by contract: see WritableFile.
      }
    }
  }

  void append(std::string_view bytes) override {
    if (fd_ < 0) throw ExecutionError(kBadFileNumber, name_);
    if (buffer_.size() + bytes.size() > kBufferSize) flush();
    if (bytes.size() >= kBufferSize) {
      write_all(bytes);
    } else {
      buffer_.append(bytes);
    }
  }

  void sync() override {
    if (fd_ < 0) throw ExecutionError(kBadFileNumber, name_);
    flush();
    while (::fsync(fd_) != 0) {
      if (errno != EINTR) throw_for(errno, name_);
    }
  }

  void close() override {
    if (fd_ < 0) return;
    try {
      flush();
    } catch (...) {
      ::close(fd_);
      fd_ = -1;
      throw;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) throw_for(errno, name_);
  }

 private:
  static constexpr std::size_t kBufferSize = 1 << 16;

  void flush() {
    if (buffer_.empty()) return;
    std::string pending;
    pending.swap(buffer_);
    write_all(pending);
  }

  // A write that takes no byte fails as ENOSPC: the disk is full.
  void write_all(std::string_view bytes) {
    if (!common::write_all(fd_, bytes)) throw_for(errno, name_);
  }

  int fd_;
  std::string name_;
  std::string buffer_;
};

// flock(): released by the kernel when the descriptor closes, also when the
// process is killed, so a killed run never leaves a lock behind.
class PosixFileLock final : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { ::close(fd_); }
  PosixFileLock(const PosixFileLock&) = delete;
  PosixFileLock& operator=(const PosixFileLock&) = delete;

 private:
  int fd_;
};

// A lock file taken by this process: removed, then unlocked, when it goes.
// Removing it first is what keeps the lock sound: a process that opened
// the old file and locks it after the unlock sees that the name no longer
// leads to it and tries again with a fresh one.
class PosixLockFile final : public FileLock {
 public:
  PosixLockFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixLockFile() override {
    ::unlink(path_.c_str());
    ::close(fd_);
  }
  PosixLockFile(const PosixLockFile&) = delete;
  PosixLockFile& operator=(const PosixLockFile&) = delete;

 private:
  int fd_;
  std::string path_;
};

// True when `path` names the file open as `fd`.
bool still_named(int fd, const std::string& path) {
  struct stat open_file;
  struct stat named;
  return ::fstat(fd, &open_file) == 0 && ::stat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

class PosixFileSystem final : public FileSystem {
 public:
  std::unique_ptr<ReadableFile> open_read(const std::string& name) override {
    return open_for_reading(name, false);
  }

  // One open and one fstat, as open_read(), and no stat before them.
  std::unique_ptr<ReadableFile> try_open_read(const std::string& name) override {
    return open_for_reading(name, true);
  }

  std::unique_ptr<WritableFile> open_write(const std::string& name, WriteMode mode) override {
    int flags = O_WRONLY | O_CLOEXEC;
    switch (mode) {
      case WriteMode::kAppend:
        flags |= O_CREAT | O_APPEND;
        break;
      case WriteMode::kTruncate:
        flags |= O_CREAT | O_TRUNC;
        break;
      case WriteMode::kOverwrite:
        break;
    }
    const int fd = ::open(name.c_str(), flags, 0666);
    if (fd < 0) throw_for(errno, name);
    return std::make_unique<PosixWritableFile>(fd, name);
  }

  bool exists(const std::string& name) override {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }

  std::optional<std::uint64_t> file_size(const std::string& name) override {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
  }

  void truncate(const std::string& name, std::uint64_t length) override {
    if (::truncate(name.c_str(), static_cast<off_t>(length)) != 0) throw_for(errno, name);
  }

  void remove(const std::string& name) override {
    if (::unlink(name.c_str()) == 0) return;
    // Linux refuses a directory with EISDIR, other systems with EPERM.
    const int err = errno;
    if (err == EISDIR || (err == EPERM && is_directory(name))) {
      throw ExecutionError(kPathFileAccess, name);
    }
    throw_for(err, name);
  }

  void rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) throw_for(errno, from);
  }

  void link(const std::string& from, const std::string& to) override {
    if (::link(from.c_str(), to.c_str()) != 0) throw_for(errno, from);
  }

  std::vector<std::string> list_directory(const std::string& dir) override {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* entry = ::readdir(d)) {
      const std::string entry_name = entry->d_name;
      if (entry_name != "." && entry_name != "..") names.push_back(entry_name);
    }
    ::closedir(d);
    return names;
  }

  std::unique_ptr<FileLock> lock_exclusive(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_for(errno, path);
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw_for(err, path);
    }
    return std::make_unique<PosixFileLock>(fd);
  }

  std::unique_ptr<FileLock> try_lock_file(const std::string& path) override {
    for (;;) {
      UniqueDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
      if (!fd.valid()) throw_for(errno, path);
      int locked;
      do {
        locked = ::flock(fd.fd(), LOCK_EX | LOCK_NB);
      } while (locked != 0 && errno == EINTR);
      if (locked != 0 && errno == EWOULDBLOCK) return nullptr;
      if (locked != 0) throw_for(errno, path);
      if (still_named(fd.fd(), path)) return std::make_unique<PosixLockFile>(fd.release(), path);
    }
  }

 private:
  // Opens `name` for reading. When `missing_is_nothing`, a name that leads
  // to no file (missing, a missing directory on the way, a directory) gives
  // nothing; every other failure throws as open_read() does.
  static std::unique_ptr<ReadableFile> open_for_reading(const std::string& name,
                                                        bool missing_is_nothing) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (missing_is_nothing && (errno == ENOENT || errno == ENOTDIR)) return nullptr;
      throw_for(errno, name);
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      throw_for(err, name);
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      if (missing_is_nothing) return nullptr;
      throw ExecutionError(kPathFileAccess, name);
    }
    return std::make_unique<PosixReadableFile>(fd, static_cast<std::uint64_t>(st.st_size), name);
  }
};

}  // namespace

std::unique_ptr<FileSystem> make_posix_file_system() { return std::make_unique<PosixFileSystem>(); }

constexpr std::size_t kCopyBlock = std::size_t{1} << 16;

void link_or_copy(FileSystem& files, const std::string& from, const std::string& to) {
  try {
    files.link(from, to);
    return;
  } catch (const ExecutionError&) {
    // No links here: a copy.
  }
  const std::unique_ptr<ReadableFile> in = files.open_read(from);
  const std::unique_ptr<WritableFile> out = files.open_write(to, WriteMode::kTruncate);
  std::string block(kCopyBlock, '\0');
  while (const std::size_t got = in->read(block.data(), block.size())) {
    out->append(std::string_view(block.data(), got));
  }
  out->sync();
  out->close();
}

std::string read_whole_file(FileSystem& files, const std::string& name, std::size_t limit) {
  const std::unique_ptr<ReadableFile> file = files.open_read(name);
  std::string bytes;
  std::string block(kCopyBlock, '\0');
  while (const std::size_t got = file->read(block.data(), block.size())) {
    if (got > limit - std::min(limit, bytes.size())) throw ExecutionError(kOutOfMemory, name);
    bytes.append(block, 0, got);
  }
  return bytes;
}

void skip_bytes(ReadableFile& file, std::uint64_t count) {
  std::string block(kCopyBlock, '\0');
  while (count > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count, kCopyBlock));
    const std::size_t got = file.read(block.data(), want);
    if (got == 0) return;
    count -= got;
  }
}

void append_file_tail(FileSystem& files, const std::string& source, std::uint64_t offset,
                      const std::string& destination) {
  const std::unique_ptr<ReadableFile> in = files.open_read(source);
  if (offset >= in->size()) return;
  skip_bytes(*in, offset);
  std::string block(kCopyBlock, '\0');
  append_whole(files, destination, [&](WritableFile& out) {
    while (const std::size_t got = in->read(block.data(), block.size())) {
      out.append(std::string_view(block.data(), got));
    }
  });
}

namespace detail {
void restore_after_failed_append(FileSystem& files, const std::string& name,
                                 std::optional<std::uint64_t> old_size) noexcept {
  try {
    if (!old_size) {
      if (files.exists(name)) files.remove(name);
    } else if (files.file_size(name).value_or(*old_size) != *old_size) {
      files.truncate(name, *old_size);
    }
  } catch (const ExecutionError&) {
    // The original failure is the one to report.
  }
}
}  // namespace detail

}  // namespace common
