// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Who holds the service's connections: the count at which the service
// stops accepting, and each client process's share. The thread that
// accepts counts a connection in; the worker that serves it counts it out
// before closing it. Both under one lock, taken when a connection comes
// and goes, never for a call.

#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace callsignd {

class Admissions {
 public:
  Admissions(std::size_t most, std::size_t per_process) : most_(most), per_process_(per_process) {}

  // Counts the connection `fd` of client `process` in and returns the
  // ticket it is counted out by. A process at its share is first rid of the
  // connections it has hung up already, which their workers have not yet
  // seen go (counted out here; a process that calls and hangs up quickly
  // from many threads is thus never taken for one that piles them up). If
  // it is at its share still, it loses its oldest connection, shut down both ways (which its worker
  // sees as the client gone, and closes) and counted out at once: a process that piles up
  // connections loses its own (often ones it has closed already), never anybody else's. Logged once
  // while the process holds its share. Throws std::bad_alloc, counting nothing in.
  std::uint64_t admit(int fd, int process);

  // Counts the connection of `ticket` out, unless its process lost it
  // already. Called before its descriptor is closed, so that every
  // descriptor counted in is open and a shutdown never reaches another
  // one that took its number. True when this made room below the most.
  bool leave(int process, std::uint64_t ticket) noexcept;

  // Whether fewer than the most are open.
  bool has_room() const;

 private:
  struct Held {
    std::uint64_t ticket;
    int fd;
  };

  void forget_hung_up(std::deque<Held>& held);
  void drop_oldest_of(int process, std::deque<Held>& held) noexcept;

  const std::size_t most_;
  const std::size_t per_process_;
  mutable std::mutex mutex_;
  std::size_t open_ = 0;
  std::uint64_t next_ticket_ = 0;
  std::unordered_map<int, std::deque<Held>> by_process_;  // oldest first
  std::unordered_set<int> dropped_;                       // processes whose oldest went
};

}  // namespace callsignd
