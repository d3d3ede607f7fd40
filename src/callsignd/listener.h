// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The service's listening socket: made by the service, or passed in by
// systemd, and the signal descriptor that stops the service.

#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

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

// Closes the socket and, unless it was passed in, removes its file.
void close_listener(Listener& listener);

// A descriptor that becomes readable on SIGTERM, SIGINT or SIGHUP, which it
// blocks in the calling thread and so in every thread it starts later: the
// stop signal for Server::run(), made before the server starts its
// workers, so that no signal meets a thread that lets it end the process.
// Throws ServerError when it cannot be made.
int stop_signal_fd();

}  // namespace callsignd
