// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The accepting thread that hands each trusted connection to the worker
// holding the fewest. The workers run as long as run(): a stop signal, or a
// worker whose loop failed, stops them all.

#include "callsignd/server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "callsignd/admissions.h"
#include "callsignd/server_worker.h"
#include "callsignd/service_log.h"
#include "common/descriptor_io.h"
#include "common/peer_credentials.h"

namespace callsignd {
namespace {

using Clock = std::chrono::steady_clock;

// After running out of descriptors, accepting waits this long.
constexpr std::chrono::milliseconds kAcceptPause{100};

[[noreturn]] void fail(const std::string& what) {
  throw ServerError(what + ": " + std::strerror(errno));
}

// Wakes the thread polling the eventfd `fd`.
void poke(int fd) noexcept {
  const std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

// The workers' threads, stopped and joined on every way out. A worker whose
// loop fails leaves its exception here and wakes the accepting thread.
class Crew {
 public:
  Crew(const std::vector<std::unique_ptr<Worker>>& workers, int wake_fd) : workers_(workers) {
    threads_.reserve(workers.size());
    try {
      for (const auto& worker : workers) {
        threads_.emplace_back([this, &worker, wake_fd] {
          try {
            worker->run();
          } catch (...) {
            fail(std::current_exception());
            poke(wake_fd);
          }
        });
      }
    } catch (...) {
      stop();
      throw;
    }
  }
  ~Crew() { stop(); }
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  void stop() noexcept {
    for (const auto& worker : workers_) worker->stop();
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  // The first failure of a worker's loop, or none.
  std::exception_ptr failure() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }

 private:
  void fail(std::exception_ptr failure) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
  }

  const std::vector<std::unique_ptr<Worker>>& workers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::exception_ptr failure_;
};

// The accepting thread's loop for one run().
class Acceptor {
 public:
  Acceptor(int listen_fd, const Callers& callers, Admissions& admissions,
           const std::vector<std::unique_ptr<Worker>>& workers)
      : listen_fd_(listen_fd), callers_(callers), admissions_(admissions), workers_(workers) {}

  // Until `stop_fd` becomes readable, or `wake_fd` (room made, or a worker
  // failed) tells of a failure in `crew`.
  void run(int stop_fd, int wake_fd, Crew& crew) {
    for (;;) {
      const Clock::time_point now = Clock::now();
      const bool paused = now < paused_until_;
      const bool accepting = !paused && admissions_.has_room();
      pollfd fds[] = {{stop_fd, POLLIN, 0},
                      {wake_fd, POLLIN, 0},
                      {listen_fd_, static_cast<short>(accepting ? POLLIN : 0), 0}};
      int timeout = -1;
      if (paused) {
        timeout = static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(paused_until_ - now).count());
      }
      const int ready = ::poll(fds, 3, timeout);
      if (ready < 0 && errno != EINTR) fail("poll");
      if (ready <= 0) continue;
      if (fds[0].revents != 0) return;
      if (fds[1].revents != 0) {
        std::uint64_t count = 0;
        (void)!::read(wake_fd, &count, sizeof count);
        if (crew.failure()) return;
      }
      if (fds[2].revents != 0) accept_all();
    }
  }

 private:
  void accept_all() {
    for (;;) {
      common::UniqueDescriptor accepted(
          ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!accepted.valid()) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          paused_until_ = Clock::now() + kAcceptPause;
        }
        return;
      }
      if (!common::caller_trusted(accepted.fd(), callers_.own_uid, callers_.group)) {
        log_line(callers_.group ? "refused a connection from a user outside the service's group"
                                : "refused a connection from another user");
        continue;
      }
      if (!hand_over(accepted, common::socket_peer_process(accepted.fd()))) return;
      if (!admissions_.has_room()) return;
    }
  }

  // Counts the `accepted` socket in and hands it to the worker holding the
  // fewest; false when there is no memory for it, which closes it and
  // pauses accepting as running out of descriptors does.
  bool hand_over(common::UniqueDescriptor& accepted, int process) noexcept {
    std::optional<std::uint64_t> ticket;
    try {
      ticket = admissions_.admit(accepted.fd(), process);
      least_loaded().take(accepted, process, *ticket);
      return true;
    } catch (const std::exception& error) {
      if (ticket) admissions_.leave(process, *ticket);
      log_line("refused a connection: ", error_text(error));
      paused_until_ = Clock::now() + kAcceptPause;
      return false;
    }
  }

  Worker& least_loaded() const {
    return **std::min_element(workers_.begin(), workers_.end(),
                              [](const auto& a, const auto& b) { return a->load() < b->load(); });
  }

  int listen_fd_;
  const Callers& callers_;
  Admissions& admissions_;
  const std::vector<std::unique_ptr<Worker>>& workers_;
  Clock::time_point paused_until_{};
};
}  // namespace

Server::Server(int listen_fd, std::uint8_t id, std::vector<Directory*> directories, Callers callers,
               std::chrono::milliseconds frame_deadline)
    : id_(id),
      listen_fd_(listen_fd),
      directories_(std::move(directories)),
      callers_(callers),
      frame_deadline_(frame_deadline) {}

Server::Server(int listen_fd, std::uint8_t id, Directory& directory, Callers callers,
               std::chrono::milliseconds frame_deadline)
    : Server(listen_fd, id, std::vector<Directory*>{&directory}, callers, frame_deadline) {}

// The admissions outlive the workers, which count out what they hold when
// they go, and the workers outlive their threads.
void Server::run(int stop_fd) {
  if (directories_.empty()) throw ServerError("no directory to answer from");
  Admissions admissions(kMaxConnections, kMaxConnectionsPerProcess);
  const common::UniqueDescriptor wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake.valid()) fail("eventfd");
  std::vector<std::unique_ptr<Worker>> workers;
  for (Directory* directory : directories_) {
    workers.push_back(
        std::make_unique<Worker>(id_, *directory, admissions, frame_deadline_, wake.fd()));
  }
  Crew crew(workers, wake.fd());
  Acceptor(listen_fd_, callers_, admissions, workers).run(stop_fd, wake.fd(), crew);
  crew.stop();
  if (const std::exception_ptr failure = crew.failure()) std::rethrow_exception(failure);
}

}  // namespace callsignd
