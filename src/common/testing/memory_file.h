// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// A file held in memory for the readers' tests: it hands out at most
// `chunk` bytes a read, so line ends fall across reads, and can fail with an
// execution error once so many bytes were read.

#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

#include "common/execution_error.h"
#include "common/file_system.h"

namespace common::testing {

class MemoryFile final : public ReadableFile {
 public:
  static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

  explicit MemoryFile(std::string bytes, std::size_t chunk = kNoLimit)
      : bytes_(std::move(bytes)), chunk_(chunk) {}

  // Reads fail with `code` once `offset` bytes were handed out.
  void fail_after(std::size_t offset, int code) {
    fail_after_ = offset;
    fail_code_ = code;
  }

  std::size_t read(char* buf, std::size_t n) override {
    if (next_ >= fail_after_) throw ExecutionError(fail_code_, "memory file");
    n = std::min({n, chunk_, bytes_.size() - next_, fail_after_ - next_});
    std::memcpy(buf, bytes_.data() + next_, n);
    next_ += n;
    return n;
  }
  std::uint64_t size() const override { return bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t next_ = 0;
  std::size_t fail_after_ = kNoLimit;
  int fail_code_ = 0;
};

}  // namespace common::testing
