// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The service's socket and its server. One thread accepts; workers, one for
// each directory they are given (one for each core in service, each with a
// read connection of its own), serve the connections handed to them, each
// through its own poll() (server_worker.h), so one process answers on
// every core through the same socket. Callers are checked with SO_PEERCRED
// and SO_PEERGROUPS: the service talks only to its own user, root, and, on
// a socket whose mode grants its group reading and writing (the
// machine's, 0660), the members of that group.

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "callsignd/protocol.h"
#include "common/descriptor_io.h"
#include "common/environment.h"

namespace callsignd {

class ServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The listening socket: made by the service, or passed in by systemd.
struct Listener {
  common::UniqueDescriptor socket;
  std::string path;
  bool activated = false;         // passed in: never created, replaced or removed here
  common::UniqueDescriptor lock;  // held while this instance owns the path
};

// The socket passed by socket activation (LISTEN_PID is this process and
// LISTEN_FDS at least 1: descriptor 3), or nothing when none was passed.
// Throws ServerError when the passed descriptor is not a listening Unix
// stream socket.
std::optional<Listener> activated_listener(const common::Environment& env);

// Who the socket made by listen_on() is for.
enum class Sharing {
  kPrivate,  // this user's: a 0700 directory, a 0600 socket
  // the machine's: a directory nobody but its owner (this user or root)
  // writes to, a 0660 socket of this process's group
  kGroup,
};

// Listens on `path`, the socket of identifier `id`. A private socket's
// directory is made with mode 0700 (or an existing one of this user
// narrowed to 0700), and the socket made 0600 inside it; the machine's
// directory is made 0755 when missing, and the socket made 0660. A stale
// socket that no service answers on is replaced. Throws ServerError when
// another instance answers on the path or is starting on it, or when the
// path cannot be used.
Listener listen_on(const std::string& path, const common::Environment& env, std::uint8_t id,
                   Sharing sharing = Sharing::kPrivate);

// The group whose members the socket file at `path` admits: its group when
// its mode grants the group reading and writing; nothing otherwise.
std::optional<unsigned> socket_group(const std::string& path);

// Whom the service answers.
struct Callers {
  unsigned own_uid;                    // besides root
  std::optional<unsigned> group = {};  // the members of this group too
};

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
  // answer. One worker for each of `directories`, which it alone reads.
  Server(int listen_fd, std::uint8_t id, std::vector<Directory*> directories, Callers callers,
         std::chrono::milliseconds frame_deadline = kFrameDeadline);
  // One worker.
  Server(int listen_fd, std::uint8_t id, Directory& directory, Callers callers,
         std::chrono::milliseconds frame_deadline = kFrameDeadline);

  // Serves until `stop_fd` becomes readable, then closes every connection.
  // Whatever is thrown while one connection is served (a failed allocation
  // included) closes that connection only, logged in one line; a failure of
  // a worker's loop or of the accepting (poll failing, say) closes every
  // connection and leaves run() as the exception.
  void run(int stop_fd);

 private:
  std::uint8_t id_;
  int listen_fd_;
  std::vector<Directory*> directories_;
  Callers callers_;
  std::chrono::milliseconds frame_deadline_;
};

}  // namespace callsignd
