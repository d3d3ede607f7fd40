// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The files the programs work on, behind a small interface so that tests can
// run the logic on a scratch directory with faults injected (a full disk, a
// refused open). Every failure is thrown as an ExecutionError carrying the
// code that fits it and the name as the caller gave it. Bytes pass through
// unchanged: no text mode, no locale, no character set.

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// A file open for reading, from its first byte on.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;

  // Reads up to `n` bytes into `buf` and returns how many were read; 0 only
  // at the end of the file. Throws ExecutionError when the read fails.
  virtual std::size_t read(char* buf, std::size_t n) = 0;

  // The file's length in bytes when it was opened.
  virtual std::uint64_t size() const = 0;
};

// A file open for writing. Writes may be buffered: a failure can surface in a
// later append() or in close(), which both throw ExecutionError.
class WritableFile {
 public:
  // A file that was never closed is closed here and its errors are lost:
  // callers that care call close().
  virtual ~WritableFile() = default;

  virtual void append(std::string_view bytes) = 0;

  // Writes out what is buffered and makes the bytes written so far
  // durable on the disk (fsync), so that a file renamed into place after
  // it never turns out empty after a crash. Throws ExecutionError.
  virtual void sync() = 0;

  // Writes out what is buffered and closes the file. Closing twice is a
  // no-op. Throws ExecutionError when the data cannot be written.
  virtual void close() = 0;
};

// An advisory lock held by this process until the handle is destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

enum class WriteMode {
  kAppend,     // create when missing, write at the end
  kTruncate,   // create when missing, empty it first
  kOverwrite,  // the file must exist; writes go over its first bytes, the rest stays
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Throws ExecutionError (53 missing, 76 missing directory, 75 a directory
  // or unreachable name, 70 refused) when the file cannot be opened.
  virtual std::unique_ptr<ReadableFile> open_read(const std::string& name) = 0;

  // For a file that may normally be missing: nothing when no file `name`
  // exists (a directory under the name is no file), else as open_read().
  // A file system that can tell a missing file from the open itself says
  // so without an exception; this default asks exists() first.
  virtual std::unique_ptr<ReadableFile> try_open_read(const std::string& name) {
    if (!exists(name)) return nullptr;
    return open_read(name);
  }

  virtual std::unique_ptr<WritableFile> open_write(const std::string& name, WriteMode mode) = 0;

  // True when `name` is a file (not a directory) that exists. Never throws.
  virtual bool exists(const std::string& name) = 0;

  // The length of the file, or nothing when it does not exist. Never throws.
  virtual std::optional<std::uint64_t> file_size(const std::string& name) = 0;

  // Cuts the file to `length` bytes. Throws ExecutionError on failure.
  virtual void truncate(const std::string& name, std::uint64_t length) = 0;

  // Deletes the file. Throws ExecutionError on failure (53 when missing).
  virtual void remove(const std::string& name) = 0;

  // Renames `from` to `to`, replacing a file `to`. Throws ExecutionError.
  virtual void rename(const std::string& from, const std::string& to) = 0;

  // Makes `to` a second name of the file `from` (a hard link); `to` must
  // not exist. Throws ExecutionError, also where the file system has no
  // such links: callers that can do without one copy the file instead.
  virtual void link(const std::string& from, const std::string& to) = 0;

  // The name the operating system knows file `name` by, for a command that
  // another program runs on it. Names are taken as given here; a file system
  // that resolves names gives the resolved one.
  virtual std::string real_name(const std::string& name) { return name; }

  // The names of the entries of directory `dir` ("" is the current
  // directory), without "." and "..", in no particular order; empty when
  // `dir` is no directory. Never throws.
  virtual std::vector<std::string> list_directory(const std::string& dir) = 0;

  // Waits until this process holds the exclusive advisory lock of `path`,
  // an existing file or directory, and returns it. Other processes that ask
  // for the same lock wait until the handle is gone (or the process ends,
  // however it ends). Throws ExecutionError when `path` cannot be opened or
  // locked.
  virtual std::unique_ptr<FileLock> lock_exclusive(const std::string& path) = 0;

  // Takes the exclusive advisory lock of the lock file `path` without
  // waiting, creating the file when it is missing: nothing when another
  // process holds it. The file is removed when the handle goes, while it is
  // still locked, and the lock then goes with it; a process that is killed
  // leaves the file, unlocked, for the next one to take. A file removed and
  // created again by others while this call waited for nothing is not
  // taken: the lock is always that of the file now under `path`. Throws
  // ExecutionError when the file cannot be created or locked.
  virtual std::unique_ptr<FileLock> try_lock_file(const std::string& path) = 0;
};

// A file system that hands every call to another one: the base of wrappers
// that change a few calls (name resolution, injected faults).
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  std::unique_ptr<ReadableFile> open_read(const std::string& name) override {
    return target_.open_read(name);
  }
  std::unique_ptr<WritableFile> open_write(const std::string& name, WriteMode mode) override {
    return target_.open_write(name, mode);
  }
  bool exists(const std::string& name) override { return target_.exists(name); }
  std::optional<std::uint64_t> file_size(const std::string& name) override {
    return target_.file_size(name);
  }
  void truncate(const std::string& name, std::uint64_t length) override {
    target_.truncate(name, length);
  }
  void remove(const std::string& name) override { target_.remove(name); }
  void rename(const std::string& from, const std::string& to) override { target_.rename(from, to); }
  void link(const std::string& from, const std::string& to) override { target_.link(from, to); }
  std::vector<std::string> list_directory(const std::string& dir) override {
    return target_.list_directory(dir);
  }
  std::unique_ptr<FileLock> lock_exclusive(const std::string& path) override {
    return target_.lock_exclusive(path);
  }
  std::unique_ptr<FileLock> try_lock_file(const std::string& path) override {
    return target_.try_lock_file(path);
  }
  std::string real_name(const std::string& name) override { return target_.real_name(name); }

 protected:
  FileSystem& target() { return target_; }

 private:
  FileSystem& target_;
};

// The operating system's files, names taken exactly as given.
std::unique_ptr<FileSystem> make_posix_file_system();

// Writes one whole unit (a reply message, a log record) to the end of file
// `name`, or nothing: when `write` or closing the file fails, the file is cut
// back to the length it had before (removed if it did not exist before) and
// the failure is rethrown. A reader of the file never sees half a unit.
template <typename WriteFn>
void append_whole(FileSystem& files, const std::string& name, WriteFn&& write);

// The whole content of file `name`. Throws ExecutionError 7 (out of memory)
// when it holds more than `limit` bytes, and whatever opening or reading
// throws.
std::string read_whole_file(FileSystem& files, const std::string& name, std::size_t limit);

// Gives the file `from` the second name `to`, which must not exist: a hard
// link, or, on a file system without links (a DOS disk), a copy written out
// to the disk. Throws ExecutionError.
void link_or_copy(FileSystem& files, const std::string& from, const std::string& to);

// Reads and drops the next `count` bytes of `file`, or what is left of it.
void skip_bytes(ReadableFile& file, std::uint64_t count);

// Appends the bytes of file `source` from `offset` on to the end of file
// `destination`, all or nothing, in blocks; writes nothing (and creates no
// file) when `source` holds no byte past `offset`. Throws ExecutionError.
void append_file_tail(FileSystem& files, const std::string& source, std::uint64_t offset,
                      const std::string& destination);

namespace detail {
void restore_after_failed_append(FileSystem& files, const std::string& name,
                                 std::optional<std::uint64_t> old_size) noexcept;
}

template <typename WriteFn>
void append_whole(FileSystem& files, const std::string& name, WriteFn&& write) {
  const std::optional<std::uint64_t> old_size = files.file_size(name);
  try {
    std::unique_ptr<WritableFile> file = files.open_write(name, WriteMode::kAppend);
    write(*file);
    file->close();
  } catch (...) {
    detail::restore_after_failed_append(files, name, old_size);
    throw;
  }
}

}  // namespace common
