// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The service's server on its socket (listener.h). One thread accepts; workers, one for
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
#include <vector>

#include "callsignd/listener.h"
#include "callsignd/protocol.h"

namespace callsignd {

// Whom the service answers.
struct Callers {
  unsigned own_uid;                    // besides root
  std::optional<unsigned> group = {};  // the members of this group too
};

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
