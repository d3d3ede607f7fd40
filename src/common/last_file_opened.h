// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The name an error record gives as the file the program opened last: a
// file system that notes every name it is asked to open, measure or
// remove, before it hands the call on, so that a failing open is named too. The files a
// program reads or writes without their names going into its records (its
// configuration, its activity log lines) go to the file system beneath.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "file_system.h"

namespace common {

class LastFileOpened final : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;

  // The name, as the caller gave it, of the last file opened (or about to
  // be), measured or removed through this file system; empty before the
  // first.
  const std::string& name() const { return name_; }

  // The file system beneath, for files that leave the name as it is.
  FileSystem& unnoted() { return target(); }

  // Notes `name` without opening it: for a step that stands for an open
  // made earlier, such as an answer written from a reading of the lookup
  // file that served several requests, at the point where answering its
  // request alone would have opened it.
  void note(std::string name) { name_ = std::move(name); }

  std::unique_ptr<ReadableFile> open_read(const std::string& name) override {
    name_ = name;
    return target().open_read(name);
  }
  std::unique_ptr<ReadableFile> try_open_read(const std::string& name) override {
    name_ = name;
    return target().try_open_read(name);
  }
  std::unique_ptr<WritableFile> open_write(const std::string& name, WriteMode mode) override {
    name_ = name;
    return target().open_write(name, mode);
  }
  std::optional<std::uint64_t> file_size(const std::string& name) override {
    name_ = name;
    return target().file_size(name);
  }
  void remove(const std::string& name) override {
    name_ = name;
    target().remove(name);
  }

 private:
  std::string name_;
};

}  // namespace common
