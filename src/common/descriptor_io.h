// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Writing to a blocking descriptor: all of the bytes, or a failure the caller
// can read from errno. Consoles, logs and files write through it; the
// sockets that must never block keep their own loops beside their deadlines.
// Reading from one without a signal cutting the read short. And a
// descriptor that closes itself on every way out.

#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>
#include <utility>

namespace common {

// Owns a descriptor (or -1, none) and closes it when it goes.
class UniqueDescriptor {
 public:
  explicit UniqueDescriptor(int fd = -1) : fd_(fd) {}
  ~UniqueDescriptor() { reset(); }
  UniqueDescriptor(const UniqueDescriptor&) = delete;
  UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;
  // Moving hands the descriptor over; the one moved from holds none.
  UniqueDescriptor(UniqueDescriptor&& other) noexcept : fd_(other.release()) {}
  UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it: the caller closes it and
  // can see whether that failed.
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor now.
  void reset();

 private:
  int fd_;
};

// Writes all of `bytes` to `fd`, writing again after a partial write or one
// interrupted by a signal. False when a write fails, with errno as it left
// it; a write that takes no byte counts as a failure with errno ENOSPC.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

// Reads up to `size` bytes from `fd` into `buffer` as read(2) does, reading
// again when a signal interrupts it: the number of bytes read, 0 at the end,
// or -1 with errno as the read left it.
[[nodiscard]] ssize_t read_some(int fd, char* buffer, std::size_t size);

}  // namespace common
