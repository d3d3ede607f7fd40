// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// One of the server's workers: a thread that serves the connections handed
// to it through poll(), from a directory of its own. Sockets never block, a
// frame must be complete within a deadline and its answer taken within
// another, so a slow or silent client holds nothing but its own connection.

#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "callsignd/admissions.h"
#include "callsignd/protocol.h"
#include "common/descriptor_io.h"

namespace callsignd {

class Worker {
 public:
  // `room_fd`: an eventfd written when a connection closed makes room below
  // the most the service holds, for the thread that accepts. Throws
  // ServerError when the worker's own eventfd cannot be made.
  Worker(std::uint8_t id, Directory& directory, Admissions& admissions,
         std::chrono::milliseconds frame_deadline, int room_fd);
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Hands the accepted `socket` of client `process`, counted in by
  // `ticket`, to this worker; from any thread. Throws std::bad_alloc,
  // leaving `socket` with the caller.
  void take(common::UniqueDescriptor& socket, int process, std::uint64_t ticket);

  // The connections handed to this worker and not closed yet.
  std::size_t load() const { return load_.load(std::memory_order_relaxed); }

  // Serves until stop(), then closes every connection. Whatever is thrown
  // while one connection is served (a failed allocation included) closes
  // that connection only, logged in one line; a failure of the loop itself
  // (poll failing, say) closes every connection and leaves run().
  void run();
  // Ends run(); from any thread.
  void stop() noexcept;

 private:
  class Loop;
  // A connection taken, not yet served.
  struct Handed {
    common::UniqueDescriptor socket;
    int process;
    std::uint64_t ticket;
  };

  std::uint8_t id_;
  Directory& directory_;
  Admissions& admissions_;
  std::chrono::milliseconds frame_deadline_;
  int room_fd_;
  common::UniqueDescriptor wake_;  // eventfd: something handed over, or stop
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> load_{0};
  std::mutex handed_mutex_;
  std::vector<Handed> handed_;
};

}  // namespace callsignd
