// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// A file system wrapper that fails on command, for the tests of every
// failure path: a disk that fills after so many bytes, an open that is
// refused, a read that breaks. Everything else goes to the wrapped file
// system unchanged.

#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/file_system.h"

namespace common::testing {

class FaultFileSystem final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  // The disk holds only `bytes` more bytes from now on; the write that
  // crosses it fails with ENOSPC (code 61) after writing what fitted. As on
  // a real disk, removing or cutting a file gives its bytes back, and an
  // overwrite within a file's length takes no room.
  void fill_disk_after(std::uint64_t bytes);
  // Opening `name` (as given to this file system) for writing fails with
  // the code.
  void refuse_write(const std::string& name, int code);
  // Opening `name` for reading fails with the code.
  void refuse_read(const std::string& name, int code);
  // Reading from `name` fails with the code once `after_bytes` were read.
  void break_read(const std::string& name, std::uint64_t after_bytes, int code);
  // Reading from `name` throws `error` once `after_bytes` were read: a
  // failure the file layer itself never reports, such as std::bad_alloc.
  void throw_on_read(const std::string& name, std::uint64_t after_bytes,
                     std::function<void()> error);
  // Removing `name` fails with the code.
  void refuse_remove(const std::string& name, int code);

  std::unique_ptr<ReadableFile> open_read(const std::string& name) override;
  std::unique_ptr<WritableFile> open_write(const std::string& name, WriteMode mode) override;
  void truncate(const std::string& name, std::uint64_t length) override;
  void remove(const std::string& name) override;

  // Bytes the disk has left, shared with the open files.
  struct DiskBudget {
    bool limited = false;
    std::uint64_t left = 0;
  };

 private:
  void give_back(std::uint64_t bytes);

  std::shared_ptr<DiskBudget> budget_ = std::make_shared<DiskBudget>();
  std::map<std::string, int> refused_writes_;
  std::map<std::string, int> refused_reads_;
  std::map<std::string, std::pair<std::uint64_t, std::function<void()>>> broken_reads_;
  std::map<std::string, int> refused_removes_;
};

}  // namespace common::testing
