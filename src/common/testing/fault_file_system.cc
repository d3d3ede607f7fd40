// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The failing file system of the tests: refused opens and removals, reads
// that break after so many bytes, and a disk budget shared by every file
// opened for writing, which fails the write that crosses it like a full disk.

#include "common/testing/fault_file_system.h"

#include <utility>

#include "common/execution_error.h"

namespace common::testing {
namespace {

// Writes through to the real file until the shared budget runs out.
class BudgetWritableFile final : public WritableFile {
 public:
  BudgetWritableFile(std::unique_ptr<WritableFile> file,
                     std::shared_ptr<FaultFileSystem::DiskBudget> budget, std::string name)
      : file_(std::move(file)), budget_(std::move(budget)), name_(std::move(name)) {}

  void append(std::string_view bytes) override {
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

  void close() override { file_->close(); }

 private:
  std::unique_ptr<WritableFile> file_;
  std::shared_ptr<FaultFileSystem::DiskBudget> budget_;
  std::string name_;
};

// Reads through to the real file until `left` bytes were read, then fails.
class BreakingReadableFile final : public ReadableFile {
 public:
  BreakingReadableFile(std::unique_ptr<ReadableFile> file, std::uint64_t left, int code,
                       std::string name)
      : file_(std::move(file)), left_(left), code_(code), name_(std::move(name)) {}

  std::size_t read(char* buf, std::size_t n) override {
    if (left_ == 0) throw ExecutionError(code_, name_);
    if (n > left_) n = static_cast<std::size_t>(left_);
    const std::size_t got = file_->read(buf, n);
    left_ -= got;
    return got;
  }
  std::uint64_t size() const override { return file_->size(); }

 private:
  std::unique_ptr<ReadableFile> file_;
  std::uint64_t left_;
  int code_;
  std::string name_;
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
  broken_reads_[name] = {after_bytes, code};
}

void FaultFileSystem::refuse_remove(const std::string& name, int code) {
  refused_removes_[name] = code;
}

std::unique_ptr<ReadableFile> FaultFileSystem::open_read(const std::string& name) {
  if (const auto it = refused_reads_.find(name); it != refused_reads_.end()) {
    throw ExecutionError(it->second, name);
  }
  std::unique_ptr<ReadableFile> file = base_.open_read(name);
  if (const auto it = broken_reads_.find(name); it != broken_reads_.end()) {
    return std::make_unique<BreakingReadableFile>(std::move(file), it->second.first,
                                                  it->second.second, name);
  }
  return file;
}

std::unique_ptr<WritableFile> FaultFileSystem::open_write(const std::string& name, WriteMode mode) {
  if (const auto it = refused_writes_.find(name); it != refused_writes_.end()) {
    throw ExecutionError(it->second, name);
  }
  return std::make_unique<BudgetWritableFile>(base_.open_write(name, mode), budget_, name);
}

void FaultFileSystem::remove(const std::string& name) {
  if (const auto it = refused_removes_.find(name); it != refused_removes_.end()) {
    throw ExecutionError(it->second, name);
  }
  base_.remove(name);
}

}  // namespace common::testing
