// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// An array of plain values that grows without ever holding two copies of
// itself: its pages are mapped straight from the system and grown with
// mremap, which moves the pages instead of copying them, so that a table of
// a full licence file never needs twice its size while it grows (a vector
// does when it reallocates), and its pages go back to the system the moment
// it is cleared.

#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <type_traits>

namespace callsignd {

template <typename T>
class MappedArray {
  static_assert(std::is_trivially_copyable_v<T>, "the pages are moved as bytes");

 public:
  MappedArray() = default;
  ~MappedArray() { clear(); }
  MappedArray(const MappedArray&) = delete;
  MappedArray& operator=(const MappedArray&) = delete;
  MappedArray(MappedArray&& other) noexcept { take(other); }
  MappedArray& operator=(MappedArray&& other) noexcept {
    if (this != &other) {
      clear();
      take(other);
    }
    return *this;
  }

  // Throws std::bad_alloc when the system gives no more pages.
  void push_back(const T& value) {
    if (size_ == capacity_) grow();
    data_[size_++] = value;
  }

  // Keeps the first `size` values (no more than there are).
  void shrink_to(std::size_t size) {
    if (size < size_) size_ = size;
  }

  // Gives every page back.
  void clear() {
    if (data_ != nullptr) ::munmap(data_, mapped_);
    data_ = nullptr;
    size_ = capacity_ = mapped_ = 0;
  }

  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  // A quarter more at each step past the first megabyte: mremap moves no
  // bytes, so small steps cost little and waste little.
  void grow() {
    std::size_t new_bytes = mapped_ < (1u << 20) ? (1u << 20) : mapped_ + mapped_ / 4;
    new_bytes = (new_bytes + kPage - 1) / kPage * kPage;
    void* grown = data_ == nullptr ? ::mmap(nullptr, new_bytes, PROT_READ | PROT_WRITE,
                                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : ::mremap(data_, mapped_, new_bytes, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    mapped_ = new_bytes;
    capacity_ = new_bytes / sizeof(T);
  }

  void take(MappedArray& other) {
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    mapped_ = other.mapped_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = other.mapped_ = 0;
  }

  static constexpr std::size_t kPage = 4096;
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t mapped_ = 0;  // bytes
};

}  // namespace callsignd
