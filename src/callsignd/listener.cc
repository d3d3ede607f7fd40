// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The listening socket: its directory and mode, the lock and the check for
// another instance on its path, the socket passed by socket activation, and
// the signal descriptor that stops the service.

#include "callsignd/listener.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

#include "callsignd/service_log.h"
#include "common/callsign_client.h"
#include "common/numbers.h"

namespace callsignd {
namespace {

constexpr int kFirstPassedFd = 3;  // SD_LISTEN_FDS_START
constexpr int kListenBacklog = 128;
// How long a check for another instance on the same path may take.
constexpr std::chrono::milliseconds kPeerCheckDeadline{1000};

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

}  // namespace callsignd
