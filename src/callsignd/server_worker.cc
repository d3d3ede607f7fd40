// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// A worker's poll loop. Each connection holds at most one frame being read
// and one answer being written: while an answer waits to be taken no more
// input is read, so no client can make the service hold more than a few
// kilobytes for it. Whatever is thrown while one connection is served
// (memory running out, say) closes that connection only; what is thrown by
// the loop itself leaves run().

#include "callsignd/server_worker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "callsignd/server.h"
#include "callsignd/service_log.h"

namespace callsignd {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 8192;

[[noreturn]] void fail(const std::string& what) {
  throw ServerError(what + ": " + std::strerror(errno));
}

// Wakes the thread polling the eventfd `fd`.
void poke(int fd) noexcept {
  const std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

void drain(int fd) noexcept {
  std::uint64_t count = 0;
  (void)!::read(fd, &count, sizeof count);
}

struct Connection {
  Connection(common::UniqueDescriptor accepted, int process, std::uint64_t admitted)
      : socket(std::move(accepted)), peer_process(process), ticket(admitted) {}

  int fd() const { return socket.fd(); }

  common::UniqueDescriptor socket;
  int peer_process;  // the client's process id
  std::uint64_t ticket;
  std::string input;
  std::string output;  // the answer being written; empty while reading
  std::size_t sent = 0;
  Clock::time_point deadline;
  bool peer_closed = false;
  bool closed = false;
};

}  // namespace

// The loop's state for one run().
class Worker::Loop {
 public:
  explicit Loop(Worker& worker) : w_(worker) {}
  ~Loop() {
    while (!connections_.empty()) close_front();
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  void run() {
    std::vector<pollfd> fds;
    for (;;) {
      fill_poll_set(fds);
      const int ready = ::poll(fds.data(), fds.size(), timeout_ms());
      if (ready < 0 && errno != EINTR) fail("poll");
      if (ready > 0 && fds[0].revents != 0) {
        drain(w_.wake_.fd());
        if (w_.stopping_.load()) break;
      }
      if (ready > 0) serve_round(fds);
      take_handed();
      close_expired();
    }
  }

 private:
  void fill_poll_set(std::vector<pollfd>& fds) {
    fds.clear();
    fds.push_back({w_.wake_.fd(), POLLIN, 0});
    for (const auto& c : connections_) {
      fds.push_back({c->fd(), static_cast<short>(c->output.empty() ? POLLIN : POLLOUT), 0});
    }
  }

  int timeout_ms() const {
    std::optional<Clock::time_point> earliest;
    for (const auto& c : connections_) {
      if (!earliest || c->deadline < *earliest) earliest = c->deadline;
    }
    if (!earliest) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*earliest - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
  }

  // The connections poll() found ready, as one round of answers for the
  // directory.
  void serve_round(const std::vector<pollfd>& fds) {
    const bool any = std::any_of(fds.begin() + 1, fds.end(),
                                 [](const pollfd& entry) { return entry.revents != 0; });
    if (!any) return;
    struct Round {
      explicit Round(Directory& d) : directory(d) { directory.begin_answers(); }
      ~Round() { directory.end_answers(); }
      Round(const Round&) = delete;
      Round& operator=(const Round&) = delete;
      Directory& directory;
    } round(w_.directory_);
    auto it = connections_.begin();
    for (std::size_t i = 1; i < fds.size(); ++i, ++it) {
      if (fds[i].revents != 0) serve_or_close(**it, fds[i].revents);
    }
  }

  // Serves `c`; whatever is thrown meanwhile closes it, logged in one line.
  void serve_or_close(Connection& c, short revents) noexcept {
    try {
      serve(c, revents);
    } catch (const std::exception& error) {
      log_line("closed a connection: ", error_text(error));
      c.closed = true;
    }
  }

  // The connections handed over since the last look, served from now on.
  // Without memory for one, it is closed, as memory running out closes a
  // connection being served.
  void take_handed() noexcept {
    std::vector<Handed> handed;
    {
      const std::lock_guard<std::mutex> lock(w_.handed_mutex_);
      handed.swap(w_.handed_);
    }
    for (Handed& h : handed) {
      try {
        auto connection = std::make_unique<Connection>(std::move(h.socket), h.process, h.ticket);
        connection->deadline = Clock::now() + w_.frame_deadline_;
        connections_.push_back(std::move(connection));
      } catch (const std::exception& error) {
        log_line("closed a connection: ", error_text(error));
        count_out(h.process, h.ticket);
        h.socket.reset();
      }
    }
  }

  void serve(Connection& c, short revents) {
    if (!c.output.empty()) {
      write_answer(c);
    } else if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      read_input(c);
    }
    answer_buffered(c);
  }

  void read_input(Connection& c) {
    char buffer[kReadChunk];
    const ssize_t got = common::read_some(c.fd(), buffer, sizeof buffer);
    if (got > 0) {
      c.input.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      c.peer_closed = true;
    } else if (errno != EAGAIN) {
      c.closed = true;
    }
  }

  // Answers the complete frames the input holds, one at a time, as far as
  // the answers can be written at once.
  void answer_buffered(Connection& c) {
    while (!c.closed && c.output.empty()) {
      if (!take_frame(c)) break;
      write_answer(c);
    }
    if (c.peer_closed && c.output.empty()) c.closed = true;
  }

  // Turns the frame at the start of the input into the pending answer;
  // false when no complete frame is there. A request too long closes the
  // connection unanswered.
  bool take_frame(Connection& c) {
    if (c.input.size() < kFrameHeaderSize) return false;
    const FrameHeader header = common::read_frame_header(c.input);
    if (header.request_length > kMaxRequestLength) {
      c.closed = true;
      return false;
    }
    const std::size_t frame_size = kFrameHeaderSize + header.request_length;
    if (c.input.size() < frame_size) return false;
    c.output =
        answer(header, std::string_view(c.input).substr(kFrameHeaderSize, header.request_length));
    c.sent = 0;
    c.input.erase(0, frame_size);
    c.deadline = Clock::now() + w_.frame_deadline_;
    return true;
  }

  // A look-up that fails is answered with blanks, as an unknown call sign
  // is. Memory running out closes the connection instead, which frees what
  // it holds; the client reads no answer as blanks all the same.
  std::string answer(const FrameHeader& header, std::string_view request) {
    try {
      return answer_frame(header, request, w_.id_, w_.directory_);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      log_line("database look-up failed: ", error.what());
      std::string blank{static_cast<char>(header.ax & 0xFF), static_cast<char>(header.ax >> 8)};
      return blank + std::string(header.reply_size, ' ');
    }
  }

  void write_answer(Connection& c) {
    while (c.sent < c.output.size()) {
      const ssize_t put =
          ::send(c.fd(), c.output.data() + c.sent, c.output.size() - c.sent, MSG_NOSIGNAL);
      if (put > 0) {
        c.sent += static_cast<std::size_t>(put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else {
        if (put == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) c.closed = true;
        return;
      }
    }
    c.output.clear();
    c.sent = 0;
    c.deadline = Clock::now() + w_.frame_deadline_;
  }

  // Counts a connection out before its descriptor closes, and tells the
  // accepting thread when that made room.
  void count_out(int process, std::uint64_t ticket) noexcept {
    if (w_.admissions_.leave(process, ticket)) poke(w_.room_fd_);
    w_.load_.fetch_sub(1, std::memory_order_relaxed);
  }

  void close_front() noexcept {
    const Connection& c = *connections_.front();
    count_out(c.peer_process, c.ticket);
    connections_.pop_front();
  }

  // Closes the connections that failed, finished, or ran out of time: a
  // frame not complete or an answer not taken by its deadline.
  void close_expired() noexcept {
    const Clock::time_point now = Clock::now();
    connections_.remove_if([this, now](const std::unique_ptr<Connection>& c) {
      if (!c->closed && now < c->deadline) return false;
      count_out(c->peer_process, c->ticket);
      return true;
    });
  }

  Worker& w_;
  std::list<std::unique_ptr<Connection>> connections_;
};

Worker::Worker(std::uint8_t id, Directory& directory, Admissions& admissions,
               std::chrono::milliseconds frame_deadline, int room_fd)
    : id_(id),
      directory_(directory),
      admissions_(admissions),
      frame_deadline_(frame_deadline),
      room_fd_(room_fd),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (!wake_.valid()) fail("eventfd");
}

Worker::~Worker() {
  // Connections handed over and never served close here, counted out first.
  for (Handed& h : handed_) {
    admissions_.leave(h.process, h.ticket);
    h.socket.reset();
  }
}

void Worker::take(common::UniqueDescriptor& socket, int process, std::uint64_t ticket) {
  // Counted before the loop can see it, and so before it can count it out.
  load_.fetch_add(1, std::memory_order_relaxed);
  try {
    const std::lock_guard<std::mutex> lock(handed_mutex_);
    // Room first: the socket is moved only once nothing more can throw.
    handed_.reserve(handed_.size() + 1);
    handed_.push_back(Handed{std::move(socket), process, ticket});
  } catch (...) {
    load_.fetch_sub(1, std::memory_order_relaxed);
    throw;
  }
  poke(wake_.fd());
}

void Worker::run() { Loop(*this).run(); }

void Worker::stop() noexcept {
  stopping_.store(true);
  poke(wake_.fd());
}

}  // namespace callsignd
