// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The listening socket, and the accepting thread that hands each trusted
// connection to the worker holding the fewest. The workers run as long as
// run(): a stop signal, or a worker whose loop failed, stops them all.

#include "callsignd/server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "callsignd/admissions.h"
#include "callsignd/server_worker.h"
#include "callsignd/service_log.h"
#include "common/callsign_client.h"
#include "common/descriptor_io.h"
#include "common/numbers.h"
#include "common/peer_credentials.h"

namespace callsignd {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFirstPassedFd = 3;  // SD_LISTEN_FDS_START
constexpr int kListenBacklog = 128;
// How long a check for another instance on the same path may take.
constexpr std::chrono::milliseconds kPeerCheckDeadline{1000};
// After running out of descriptors, accepting waits this long.
constexpr std::chrono::milliseconds kAcceptPause{100};

[[noreturn]] void fail(const std::string& what) {
  throw ServerError(what + ": " + std::strerror(errno));
}

bool socket_option_is(int fd, int option, int expected) {
  int value = 0;
  socklen_t length = sizeof value;
  return ::getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 && value == expected;
}

std::string socket_path_of(int fd) {
  sockaddr_un address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  if (address.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path)) return {};
  return std::string(address.sun_path, strnlen(address.sun_path, sizeof address.sun_path));
}

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) fail("fcntl");
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The machine's socket directory: made 0755 when missing (where the
// service may make it), else used as it is when it is a directory of this
// user or root that nobody else can write to.
void ensure_shared_directory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0755) == 0) {
    // 0755 whatever the umask: the callers must reach the socket in it.
    if (::chmod(dir.c_str(), 0755) != 0) fail("cannot chmod " + dir);
    return;
  }
  if (errno != EEXIST) fail("cannot create " + dir);
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) fail("cannot inspect " + dir);
  if (!S_ISDIR(st.st_mode)) throw ServerError(dir + " is not a directory");
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    throw ServerError(dir + " belongs to another user");
  }
  if ((st.st_mode & 0022) != 0) throw ServerError(dir + " can be written by others");
}

void ensure_private_directory(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0) return;
  if (errno != EEXIST) fail("cannot create " + dir);
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) fail("cannot inspect " + dir);
  if (!S_ISDIR(st.st_mode)) throw ServerError(dir + " is not a directory");
  if (st.st_uid != ::geteuid()) throw ServerError(dir + " belongs to another user");
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) fail("cannot chmod " + dir);
}

// Held for as long as this instance owns the socket path, so that two
// instances started together cannot both replace the path.
common::UniqueDescriptor lock_path(const std::string& path) {
  const std::string lock = path + ".lock";
  common::UniqueDescriptor file(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!file.valid()) fail("cannot open " + lock);
  if (::flock(file.fd(), LOCK_EX | LOCK_NB) != 0) {
    throw ServerError("another callsignd is running on " + path);
  }
  return file;
}

void refuse_if_answered(const std::string& path, const common::Environment& env, std::uint8_t id) {
  const auto transport = common::make_socket_transport_at(path, env, kPeerCheckDeadline);
  if (common::service_installed(*transport, id)) {
    throw ServerError("another callsign service answers on " + path);
  }
}

void remove_stale_socket(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISSOCK(st.st_mode)) throw ServerError(path + " exists and is not a socket");
  if (::unlink(path.c_str()) != 0) fail("cannot remove the stale socket " + path);
  log_line("replaced the stale socket ", path);
}

// Binds and listens on `path`, whose file is created with the mode `mode`
// from the start.
common::UniqueDescriptor bind_socket(const std::string& path, mode_t mode) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    throw ServerError("socket path too long (" + common::format_integer(path.size()) +
                      " bytes): " + path);
  }
  path.copy(address.sun_path, path.size());
  common::UniqueDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid()) fail("socket");
  const mode_t old_mask = ::umask(0777 & ~mode);
  const int bound =
      ::bind(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(old_mask);
  if (bound != 0 || ::listen(socket.fd(), kListenBacklog) != 0) {
    fail("cannot listen on " + path);
  }
  return socket;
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

std::optional<Listener> activated_listener(const common::Environment& env) {
  const std::string pid = env.get("LISTEN_PID").value_or("");
  const std::string fds = env.get("LISTEN_FDS").value_or("");
  const std::optional<std::uint64_t> for_pid = common::parse_unsigned(pid);
  const std::optional<std::uint64_t> count = common::parse_unsigned(fds);
  if (!for_pid || *for_pid != static_cast<std::uint64_t>(::getpid())) return std::nullopt;
  if (!count || *count < 1) return std::nullopt;
  const int fd = kFirstPassedFd;
  if (!socket_option_is(fd, SO_TYPE, SOCK_STREAM) || !socket_option_is(fd, SO_ACCEPTCONN, 1)) {
    throw ServerError("the socket passed by socket activation is not a listening stream socket");
  }
  Listener listener;
  listener.path = socket_path_of(fd);
  if (listener.path.empty()) {
    throw ServerError("the socket passed by socket activation is not a Unix socket with a path");
  }
  set_nonblocking(fd);
  listener.socket = common::UniqueDescriptor(fd);
  listener.activated = true;
  return listener;
}

Listener listen_on(const std::string& path, const common::Environment& env, std::uint8_t id,
                   Sharing sharing) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  const bool shared = sharing == Sharing::kGroup;
  if (shared) {
    ensure_shared_directory(dir);
  } else {
    ensure_private_directory(dir);
  }
  Listener listener;
  listener.path = path;
  common::UniqueDescriptor lock = lock_path(path);
  refuse_if_answered(path, env, id);
  remove_stale_socket(path);
  // Inside a 0700 directory the socket is 0600; the machine's is 0660,
  // of the service's group.
  listener.socket = bind_socket(path, shared ? 0660 : 0600);
  listener.lock = std::move(lock);
  return listener;
}

void close_listener(Listener& listener) {
  const bool made_here = !listener.activated && listener.socket.valid();
  listener.socket.reset();
  if (made_here) ::unlink(listener.path.c_str());
  listener.lock.reset();
}

int stop_signal_fd() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  if (sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) fail("sigprocmask");
  const int fd = ::signalfd(-1, &signals, SFD_CLOEXEC);
  if (fd < 0) fail("signalfd");
  return fd;
}

std::optional<unsigned> socket_group(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  if ((st.st_mode & 0060) != 0060) return std::nullopt;
  return st.st_gid;
}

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
