// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The service's socket and its accept loop. One thread serves every
// connection through poll(): sockets never block, a frame must be complete
// within a deadline (two seconds in service) and its answer taken within
// another, so a slow or silent client holds nothing but its own connection. Peers are checked with
// SO_PEERCRED: the service talks only to its own user and root.

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "callsignd/protocol.h"
#include "common/environment.h"

namespace callsignd {

class ServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The listening socket: made by the service, or passed in by systemd.
struct Listener {
  int fd = -1;
  std::string path;
  bool activated = false;  // passed in: never created, replaced or removed here
  int lock_fd = -1;        // held while this instance owns the path
};

// The socket passed by socket activation (LISTEN_PID is this process and
// LISTEN_FDS at least 1: descriptor 3), or nothing when none was passed.
// Throws ServerError when the passed descriptor is not a listening Unix
// stream socket.
std::optional<Listener> activated_listener(const common::Environment& env);

// Listens on `path`, the socket of identifier `id`: makes its directory
// with mode 0700 (or narrows an existing one of this user to 0700), creates
// the socket with mode 0600 inside it, replaces a stale socket that no
// service answers on. Throws ServerError when another instance answers on
// the path or is starting on it, or when the path cannot be used.
Listener listen_on(const std::string& path, const common::Environment& env, std::uint8_t id);

// Closes the socket and, unless it was passed in, removes its file.
void close_listener(Listener& listener);

// A descriptor that becomes readable on SIGTERM, SIGINT or SIGHUP, which it
// blocks for the process: the stop signal for Server::run(). Throws
// ServerError when it cannot be made.
int stop_signal_fd();

class Server {
 public:
  // At most this many connections are open at once; more wait in the
  // listening queue.
  static constexpr std::size_t kMaxConnections = 512;
  // At most this many of them from one process: a newer one closes its
  // oldest, so that a client holding hundreds of connections cannot keep
  // the others out. The programs hold one each.
  static constexpr std::size_t kMaxConnectionsPerProcess = 64;
  static constexpr std::chrono::milliseconds kFrameDeadline{2000};

  // `frame_deadline`: how long a connection may take to send a complete
  // frame (from its start or from the previous answer) and to take its
  // answer.
  Server(int listen_fd, std::uint8_t id, Directory& directory, unsigned own_uid,
         std::chrono::milliseconds frame_deadline = kFrameDeadline);

  // Serves until `stop_fd` becomes readable, then closes every connection.
  // Whatever is thrown while one connection is served (a failed allocation
  // included) closes that connection only, logged in one line; a failure of
  // the loop itself (poll failing, say) closes every connection and leaves
  // run() as the exception.
  void run(int stop_fd);

 private:
  std::uint8_t id_;
  int listen_fd_;
  Directory& directory_;
  unsigned own_uid_;
  std::chrono::milliseconds frame_deadline_;
};

}  // namespace callsignd
