// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The failing file system of the tests: refused opens and removals, reads
// that break after so many bytes, and a disk budget shared by every file
// opened for writing, which fails the write that crosses it like a full disk
// and grows again when a file is removed or cut.

#include "common/testing/fault_file_system.h"

#include <algorithm>
#include <utility>

#include "common/execution_error.h"

namespace common::testing {
namespace {

// Writes through to the real file until the shared budget runs out.
class BudgetWritableFile final : public WritableFile {
 public:
  // The first `room_held` bytes written go over bytes the file already
  // holds (an overwrite): as on a real disk, they take no new room.
  BudgetWritableFile(std::unique_ptr<WritableFile> file,
                     std::shared_ptr<FaultFileSystem::DiskBudget> budget, std::string name,
                     std::uint64_t room_held)
      : file_(std::move(file)),
        budget_(std::move(budget)),
        name_(std::move(name)),
        room_held_(room_held) {}

  void append(std::string_view bytes) override {
    const std::size_t over =
        static_cast<std::size_t>(std::min<std::uint64_t>(room_held_, bytes.size()));
    if (over > 0) {
      room_held_ -= over;
      file_->append(bytes.substr(0, over));
      bytes.remove_prefix(over);
    }
    FaultFileSystem::DiskBudget& budget = *budget_;
    if (!budget.limited || bytes.size() <= budget.left) {
      if (budget.limited) budget.left -= bytes.size();
      file_->append(bytes);
      return;
    }
    // A full disk keeps what fitted.
    file_->append(bytes.substr(0, static_cast<std::size_t>(budget.left)));
    budget.left = 0;
    throw ExecutionError(kDiskFull, name_);
  }

  void sync() override { file_->sync(); }
  void close() override { file_->close(); }

 private:
  std::unique_ptr<WritableFile> file_;
  std::shared_ptr<FaultFileSystem::DiskBudget> budget_;
  std::string name_;
  std::uint64_t room_held_;
};

// Reads through to the real file until `left` bytes were read, then fails.
class BreakingReadableFile final : public ReadableFile {
 public:
  BreakingReadableFile(std::unique_ptr<ReadableFile> file, std::uint64_t left,
                       std::function<void()> fail)
      : file_(std::move(file)), left_(left), fail_(std::move(fail)) {}

  std::size_t read(char* buf, std::size_t n) override {
    if (left_ == 0) fail_();
    if (n > left_) n = static_cast<std::size_t>(left_);
    const std::size_t got = file_->read(buf, n);
    left_ -= got;
    return got;
  }
  std::uint64_t size() const override { return file_->size(); }

 private:
  std::unique_ptr<ReadableFile> file_;
  std::uint64_t left_;
  std::function<void()> fail_;
};

}  // namespace

void FaultFileSystem::fill_disk_after(std::uint64_t bytes) {
  budget_->limited = true;
  budget_->left = bytes;
}

void FaultFileSystem::refuse_write(const std::string& name, int code) {
  refused_writes_[name] = code;
}

void FaultFileSystem::refuse_read(const std::string& name, int code) {
  refused_reads_[name] = code;
}

void FaultFileSystem::break_read(const std::string& name, std::uint64_t after_bytes, int code) {
  throw_on_read(name, after_bytes, [code, name] { throw ExecutionError(code, name); });
}

void FaultFileSystem::throw_on_read(const std::string& name, std::uint64_t after_bytes,
                                    std::function<void()> error) {
  broken_reads_[name] = {after_bytes, std::move(error)};
}

void FaultFileSystem::refuse_remove(const std::string& name, int code) {
  refused_removes_[name] = code;
}

std::unique_ptr<ReadableFile> FaultFileSystem::open_read(const std::string& name) {
  if (const auto it = refused_reads_.find(name); it != refused_reads_.end()) {
    throw ExecutionError(it->second, name);
  }
  std::unique_ptr<ReadableFile> file = target().open_read(name);
  if (const auto it = broken_reads_.find(name); it != broken_reads_.end()) {
    return std::make_unique<BreakingReadableFile>(std::move(file), it->second.first,
                                                  it->second.second);
  }
  return file;
}

std::unique_ptr<WritableFile> FaultFileSystem::open_write(const std::string& name, WriteMode mode) {
  if (const auto it = refused_writes_.find(name); it != refused_writes_.end()) {
    throw ExecutionError(it->second, name);
  }
  if (mode == WriteMode::kTruncate) give_back(target().file_size(name).value_or(0));
  const std::uint64_t room_held =
      mode == WriteMode::kOverwrite ? target().file_size(name).value_or(0) : 0;
  return std::make_unique<BudgetWritableFile>(target().open_write(name, mode), budget_, name,
                                              room_held);
}

void FaultFileSystem::truncate(const std::string& name, std::uint64_t length) {
  const std::uint64_t before = target().file_size(name).value_or(0);
  target().truncate(name, length);
  if (before > length) give_back(before - length);
}

void FaultFileSystem::remove(const std::string& name) {
  if (const auto it = refused_removes_.find(name); it != refused_removes_.end()) {
    throw ExecutionError(it->second, name);
  }
  const std::uint64_t size = target().file_size(name).value_or(0);
  target().remove(name);
  give_back(size);
}

void FaultFileSystem::give_back(std::uint64_t bytes) {
  if (budget_->limited) budget_->left += bytes;
}

}  // namespace common::testing
