// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Rows made on one thread and used on another, in the order they were
// made: the import reads and repairs the next records while the rows before
// them are written. Rows go across in batches (one lock for many rows), and
// at most a few batches wait, so memory stays bounded however far the
// maker runs ahead.

#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace callsignd {

template <typename Row>
class BatchPipe {
 public:
  static constexpr std::size_t kBatchRows = 1024;
  static constexpr std::size_t kWaitingBatches = 4;

  // Runs `make(emit)` on a thread of its own, which calls emit(row) for each
  // row, while this thread calls use(row) for each row emitted, in order.
  // What `make` throws is thrown here once the rows it emitted before are
  // used; what `use` throws stops `make` at its next batch and is thrown
  // here once its thread has ended.
  template <typename Make, typename Use>
  static void run(Make make, Use use) {
    BatchPipe pipe;
    std::thread maker([&pipe, &make] { pipe.make_rows(make); });
    try {
      while (std::optional<std::vector<Row>> batch = pipe.take()) {
        for (Row& row : *batch) use(row);
      }
    } catch (...) {
      pipe.stop();
      maker.join();
      throw;
    }
    maker.join();
    if (pipe.failure_) std::rethrow_exception(pipe.failure_);
  }

 private:
  struct Stopped {};

  template <typename Make>
  void make_rows(Make& make) {
    std::exception_ptr failure;
    try {
      make([this](Row row) {
        filling_.push_back(std::move(row));
        if (filling_.size() == kBatchRows) hand_over();
      });
    } catch (const Stopped&) {
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      hand_over();  // the rows of the last batch, part full
    } catch (const Stopped&) {
    }
    const std::lock_guard lock(mutex_);
    failure_ = failure;
    made_ = true;
    changed_.notify_all();
  }

  void hand_over() {
    if (filling_.empty()) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < kWaitingBatches || stopped_; });
    if (stopped_) throw Stopped{};
    waiting_.push_back(std::move(filling_));
    filling_ = std::vector<Row>();
    filling_.reserve(kBatchRows);
    changed_.notify_all();
  }

  // The next batch; nothing once every batch made has been taken.
  std::optional<std::vector<Row>> take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !waiting_.empty() || made_; });
    if (waiting_.empty()) return std::nullopt;
    std::vector<Row> batch = std::move(waiting_.front());
    waiting_.pop_front();
    changed_.notify_all();
    return batch;
  }

  void stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<Row>> waiting_;
  std::vector<Row> filling_;  // the maker's own
  bool made_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

}  // namespace callsignd
