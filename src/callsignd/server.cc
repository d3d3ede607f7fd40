// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The listening socket and the poll loop. Each connection holds at most one
// frame being read and one answer being written: while an answer waits to
// be taken no more input is read, so no client can make the service hold
// more than a few kilobytes for it. Whatever is thrown while one connection
// is served (memory running out, say) closes that connection only; what is
// thrown by the loop itself leaves run().

#include "callsignd/server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <list>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
constexpr std::size_t kReadChunk = 8192;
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
int bind_socket(const std::string& path, mode_t mode) {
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
  return socket.release();
}

struct Connection {
  Connection(common::UniqueDescriptor accepted, int process)
      : socket(std::move(accepted)), peer_process(process) {}

  int fd() const { return socket.fd(); }

  common::UniqueDescriptor socket;
  int peer_process;  // the client's process id
  std::string input;
  std::string output;  // the answer being written; empty while reading
  std::size_t sent = 0;
  Clock::time_point deadline;
  bool peer_closed = false;
  bool closed = false;
};

// The loop's state for one run().
class Loop {
 public:
  Loop(int listen_fd, std::uint8_t id, Directory& directory, const Callers& callers,
       std::chrono::milliseconds frame_deadline)
      : listen_fd_(listen_fd),
        id_(id),
        directory_(directory),
        callers_(callers),
        frame_deadline_(frame_deadline) {}

  void run(int stop_fd) {
    std::vector<pollfd> fds;
    for (;;) {
      fill_poll_set(stop_fd, fds);
      const int ready = ::poll(fds.data(), fds.size(), timeout_ms());
      if (ready < 0 && errno != EINTR) fail("poll");
      if (ready > 0 && fds[0].revents != 0) break;
      if (ready > 0) serve_round(fds);
      close_expired();
    }
    connections_.clear();
  }

 private:
  void fill_poll_set(int stop_fd, std::vector<pollfd>& fds) {
    fds.clear();
    fds.push_back({stop_fd, POLLIN, 0});
    const bool accepting =
        connections_.size() < Server::kMaxConnections && Clock::now() >= accept_paused_until_;
    fds.push_back({listen_fd_, static_cast<short>(accepting ? POLLIN : 0), 0});
    for (const auto& c : connections_) {
      fds.push_back({c->fd(), static_cast<short>(c->output.empty() ? POLLIN : POLLOUT), 0});
    }
  }

  int timeout_ms() const {
    std::optional<Clock::time_point> earliest;
    if (Clock::now() < accept_paused_until_) earliest = accept_paused_until_;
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
    struct Round {
      explicit Round(Directory& d) : directory(d) { directory.begin_answers(); }
      ~Round() { directory.end_answers(); }
      Round(const Round&) = delete;
      Round& operator=(const Round&) = delete;
      Directory& directory;
    } round(directory_);
    serve_ready(fds);
  }

  void serve_ready(const std::vector<pollfd>& fds) {
    auto it = connections_.begin();
    for (std::size_t i = 2; i < fds.size(); ++i, ++it) {
      if (fds[i].revents != 0) serve_or_close(**it, fds[i].revents);
    }
    if (fds[1].revents != 0) accept_all();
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

  void accept_all() {
    for (;;) {
      common::UniqueDescriptor accepted(
          ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!accepted.valid()) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          accept_paused_until_ = Clock::now() + kAcceptPause;
        }
        return;
      }
      if (!common::caller_trusted(accepted.fd(), callers_.own_uid, callers_.group)) {
        log_line(callers_.group ? "refused a connection from a user outside the service's group"
                                : "refused a connection from another user");
        continue;
      }
      const int process = common::socket_peer_process(accepted.fd());
      const auto held = held_by_.find(process);
      if (held != held_by_.end() && held->second >= Server::kMaxConnectionsPerProcess) {
        drop_oldest_of(process);
      }
      if (!admit(std::move(accepted), process)) return;
      if (connections_.size() >= Server::kMaxConnections) return;
    }
  }

  // Serves the `accepted` socket from now on; false when there is no
  // memory for it, which closes it and pauses accepting as running out of
  // descriptors does.
  bool admit(common::UniqueDescriptor accepted, int process) noexcept {
    try {
      auto connection = std::make_unique<Connection>(std::move(accepted), process);
      connection->deadline = Clock::now() + frame_deadline_;
      std::size_t& held = held_by_[process];
      connections_.push_back(std::move(connection));
      ++held;
      return true;
    } catch (const std::exception& error) {
      log_line("refused a connection: ", error_text(error));
      accept_paused_until_ = Clock::now() + kAcceptPause;
      return false;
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
    const ssize_t got = ::recv(c.fd(), buffer, sizeof buffer, 0);
    if (got > 0) {
      c.input.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      c.peer_closed = true;
    } else if (errno != EAGAIN && errno != EINTR) {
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
    const FrameHeader header = parse_frame_header(c.input);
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
    c.deadline = Clock::now() + frame_deadline_;
    return true;
  }

  // A look-up that fails is answered with blanks, as an unknown call sign
  // is. Memory running out closes the connection instead, which frees what
  // it holds; the client reads no answer as blanks all the same.
  std::string answer(const FrameHeader& header, std::string_view request) {
    try {
      return answer_frame(header, request, id_, directory_);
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
    c.deadline = Clock::now() + frame_deadline_;
  }

  // Closes the oldest connection of a process at its share, to make room
  // for its newest: a process that piles up connections loses its own
  // (often ones it has closed already), never anybody else's. Logged once
  // while the process holds its share.
  void drop_oldest_of(int process) noexcept {
    const auto oldest = std::find_if(
        connections_.begin(), connections_.end(),
        [process](const std::unique_ptr<Connection>& c) { return c->peer_process == process; });
    if (oldest == connections_.end()) return;
    forget(**oldest);
    connections_.erase(oldest);
    try {
      if (dropped_.insert(process).second) {
        log_line("closed the oldest connections of process " + common::format_integer(process) +
                 ", which holds " + common::format_integer(Server::kMaxConnectionsPerProcess));
      }
    } catch (const std::exception&) {
      // Only the log line is lost.
    }
  }

  // Takes a connection that is about to go out of its process's count.
  void forget(const Connection& c) noexcept {
    const auto held = held_by_.find(c.peer_process);
    if (held != held_by_.end() && --held->second == 0) {
      held_by_.erase(held);
      dropped_.erase(c.peer_process);
    }
  }

  // Closes the connections that failed, finished, or ran out of time: a
  // frame not complete or an answer not taken by its deadline.
  void close_expired() {
    const Clock::time_point now = Clock::now();
    connections_.remove_if([this, now](const std::unique_ptr<Connection>& c) {
      if (!c->closed && now < c->deadline) return false;
      forget(*c);
      return true;
    });
  }

  int listen_fd_;
  std::uint8_t id_;
  Directory& directory_;
  Callers callers_;
  std::chrono::milliseconds frame_deadline_;
  std::list<std::unique_ptr<Connection>> connections_;
  std::unordered_map<int, std::size_t> held_by_;  // connections by client process
  std::unordered_set<int> dropped_;               // processes whose oldest went
  Clock::time_point accept_paused_until_{};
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
  listener.fd = fd;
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
  listener.fd = bind_socket(path, shared ? 0660 : 0600);
  listener.lock_fd = lock.release();
  return listener;
}

void close_listener(Listener& listener) {
  if (listener.fd >= 0) ::close(listener.fd);
  if (!listener.activated && listener.fd >= 0) ::unlink(listener.path.c_str());
  if (listener.lock_fd >= 0) ::close(listener.lock_fd);
  listener.fd = listener.lock_fd = -1;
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

Server::Server(int listen_fd, std::uint8_t id, Directory& directory, Callers callers,
               std::chrono::milliseconds frame_deadline)
    : id_(id),
      listen_fd_(listen_fd),
      directory_(directory),
      callers_(callers),
      frame_deadline_(frame_deadline) {}

void Server::run(int stop_fd) {
  Loop(listen_fd_, id_, directory_, callers_, frame_deadline_).run(stop_fd);
}

}  // namespace callsignd
