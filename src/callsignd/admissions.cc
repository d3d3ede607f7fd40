// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The count of connections by client process.

#include "callsignd/admissions.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "callsignd/service_log.h"
#include "common/numbers.h"

namespace callsignd {

// A process at its limit first loses the entries whose peers have hung up, and only if that frees
// no place is its oldest connection shut down. The returned ticket is what leave() later needs to
// find the entry.
std::uint64_t Admissions::admit(int fd, int process) {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::deque<Held>& held = by_process_[process];
  try {
    if (held.size() >= per_process_) forget_hung_up(held);
    if (held.size() >= per_process_) drop_oldest_of(process, held);
    held.push_back({next_ticket_, fd});
  } catch (...) {
    // by_process_[process] may just have created this deque, and an empty one must not stay in the
    // map.
    if (held.empty()) by_process_.erase(process);
    throw;
  }
  ++open_;
  return next_ticket_++;
}

// A ticket whose entry was already forgotten or dropped gives false and leaves open_ alone, since
// it was counted down then.
bool Admissions::leave(int process, std::uint64_t ticket) noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto it = by_process_.find(process);
  if (it == by_process_.end()) return false;
  std::deque<Held>& held = it->second;
  const auto entry = std::find_if(held.begin(), held.end(),
                                  [ticket](const Held& h) { return h.ticket == ticket; });
  if (entry == held.end()) return false;
  held.erase(entry);
  if (held.empty()) {
    by_process_.erase(it);
    // Once its last entry leaves, the process can be logged again.
    dropped_.erase(process);
  }
  // True only when this departure makes room: with most_ at 10, going from 10 to 9 gives true,
  // from 9 to 8 false.
  return open_-- == most_;
}

bool Admissions::has_room() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return open_ < most_;
}

void Admissions::forget_hung_up(std::deque<Held>& held) {
  std::vector<pollfd> entries;
  entries.reserve(held.size());
  for (const Held& h : held) entries.push_back({h.fd, POLLRDHUP, 0});
  if (::poll(entries.data(), entries.size(), 0) <= 0) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < held.size(); ++i) {
    if ((entries[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
      --open_;
    } else {
      // Compacting in place keeps the order, so the front stays the oldest: a, b, c with b hung up
      // becomes a, c.
      held[kept++] = held[i];
    }
  }
  held.resize(kept);
}

void Admissions::drop_oldest_of(int process, std::deque<Held>& held) noexcept {
  ::shutdown(held.front().fd, SHUT_RDWR);
  held.pop_front();
  --open_;
  try {
    if (dropped_.insert(process).second) {
      log_line("closed the oldest connections of process " + common::format_integer(process) +
               ", which holds " + common::format_integer(per_process_));
    }
  } catch (const std::exception&) {
    // Only the log line is lost.
  }
}

}  // namespace callsignd
