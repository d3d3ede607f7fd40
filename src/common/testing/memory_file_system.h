// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// A file system held in memory: a map from name to bytes, for tests and
// fuzz targets that run the readers and writers many thousand times without
// touching the disk. Names are taken exactly as given ("DIR/NAME" is one
// key); reads hand out at most `read_chunk` bytes at a time, so that line
// ends fall across reads. Failures are those of the file layer: a missing
// file throws ExecutionError 53.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/execution_error.h"
#include "common/file_system.h"
#include "common/testing/memory_file.h"

namespace common::testing {

class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::size_t read_chunk = MemoryFile::kNoLimit;

  std::unique_ptr<ReadableFile> open_read(const std::string& name) override {
    const auto it = files.find(name);
    if (it == files.end()) throw ExecutionError(kFileNotFound, name);
    return std::make_unique<MemoryFile>(it->second, read_chunk);
  }

  std::unique_ptr<WritableFile> open_write(const std::string& name, WriteMode mode) override {
    const auto it = files.find(name);
    if (mode == WriteMode::kOverwrite && it == files.end()) {
      throw ExecutionError(kFileNotFound, name);
    }
    std::string& bytes = files[name];
    if (mode == WriteMode::kTruncate) bytes.clear();
    return std::make_unique<Writer>(*this, name,
                                    mode == WriteMode::kOverwrite ? 0 : std::string::npos);
  }

  bool exists(const std::string& name) override { return files.count(name) != 0; }

  std::optional<std::uint64_t> file_size(const std::string& name) override {
    const auto it = files.find(name);
    if (it == files.end()) return std::nullopt;
    return it->second.size();
  }

  void truncate(const std::string& name, std::uint64_t length) override {
    const auto it = files.find(name);
    if (it == files.end()) throw ExecutionError(kFileNotFound, name);
    it->second.resize(static_cast<std::size_t>(length), '\0');
  }

  void remove(const std::string& name) override {
    if (files.erase(name) == 0) throw ExecutionError(kFileNotFound, name);
  }

  void rename(const std::string& from, const std::string& to) override {
    const auto it = files.find(from);
    if (it == files.end()) throw ExecutionError(kFileNotFound, from);
    std::string bytes = std::move(it->second);
    files.erase(it);
    files[to] = std::move(bytes);
  }

  // A copy stands for the second name: the map holds no shared files.
  void link(const std::string& from, const std::string& to) override {
    const auto it = files.find(from);
    if (it == files.end()) throw ExecutionError(kFileNotFound, from);
    if (files.count(to) != 0) throw ExecutionError(kFileAlreadyExists, to);
    files[to] = it->second;
  }

  // The entries directly inside `dir`: the last components of the names
  // that begin with `dir` and "/" ("" for the names without "/").
  std::vector<std::string> list_directory(const std::string& dir) override {
    const std::string prefix = dir.empty() ? "" : dir + "/";
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string rest = name.substr(prefix.size());
      if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
    }
    return names;
  }

  std::unique_ptr<FileLock> lock_exclusive(const std::string&) override {
    return std::make_unique<FileLock>();
  }

  // One process: the lock is always free; the file is made and, when the
  // handle goes, removed.
  std::unique_ptr<FileLock> try_lock_file(const std::string& path) override {
    files.try_emplace(path);
    return std::make_unique<RemovedLock>(*this, path);
  }

 private:
  class RemovedLock final : public FileLock {
   public:
    RemovedLock(MemoryFileSystem& owner, std::string path)
        : owner_(owner), path_(std::move(path)) {}
    ~RemovedLock() override { owner_.files.erase(path_); }

   private:
    MemoryFileSystem& owner_;
    std::string path_;
  };

  // Writes go straight into the map: at the end of the file, or from
  // `offset` on over what is there.
  class Writer final : public WritableFile {
   public:
    Writer(MemoryFileSystem& owner, std::string name, std::size_t offset)
        : owner_(owner), name_(std::move(name)), offset_(offset) {}

    void append(std::string_view bytes) override {
      std::string& file = owner_.files[name_];
      if (offset_ == std::string::npos) {
        file.append(bytes);
        return;
      }
      const std::size_t at = std::min(offset_, file.size());
      file.replace(at, std::min(bytes.size(), file.size() - at), bytes);
      offset_ = at + bytes.size();
    }
    void sync() override {}
    void close() override {}

   private:
    MemoryFileSystem& owner_;
    std::string name_;
    std::size_t offset_;  // npos: append
  };
};

}  // namespace common::testing
