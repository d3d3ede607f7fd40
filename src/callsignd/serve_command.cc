// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The socket the service listens on (passed in, the machine's or this
// user's), the server on it with a worker for each core, and the fork into
// the background with a pipe that tells the parent when the child accepts
// calls.

#include "callsignd/serve_command.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "callsignd/command_support.h"
#include "callsignd/read_connections.h"
#include "callsignd/server.h"
#include "callsignd/service_log.h"
#include "common/callsign_client.h"
#include "common/descriptor_io.h"
#include "common/numbers.h"

namespace callsignd {
namespace {

// --id is read as SAMAPI is, and stands for it.
std::uint8_t service_id(const CommandLine& line, const common::Environment& env) {
  return line.id ? common::service_id_from_text(*line.id) : common::read_service_id(env);
}

// The processors this process may run on: one worker for each, at most
// one for each connection a client process may hold.
std::size_t cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::size_t count = 0;
  if (::sched_getaffinity(0, sizeof set, &set) == 0)
    count = static_cast<std::size_t>(CPU_COUNT(&set));
  if (count == 0) count = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(count, 1, Server::kMaxConnectionsPerProcess);
}

// The socket passed in by socket activation, else the machine's or this
// user's, made now.
Listener open_listener(const CommandLine& line, const common::Environment& env, std::uint8_t id) {
  std::optional<Listener> passed = activated_listener(env);
  if (passed) return std::move(*passed);
  if (line.system) {
    return listen_on(common::system_socket_path(env, id), env, id, Sharing::kGroup);
  }
  return listen_on(common::service_socket_path(env, id), env, id);
}

// Closes a listener, and removes the socket it made, however the service
// ends.
class ListenerCloser {
 public:
  explicit ListenerCloser(Listener& listener) : listener_(listener) {}
  ~ListenerCloser() { close_listener(listener_); }
  ListenerCloser(const ListenerCloser&) = delete;
  ListenerCloser& operator=(const ListenerCloser&) = delete;

 private:
  Listener& listener_;
};

// Runs the service; `ready` is called once it accepts calls. A service
// that fails removes its socket as one that stops does.
int serve(const CommandLine& line, const common::Environment& env,
          const std::function<void()>& ready) {
  const std::uint8_t id = service_id(line, env);
  ReadConnections db(line.db, cores());
  std::vector<Directory*> directories;
  for (std::size_t i = 0; i < db.size(); ++i) directories.push_back(&db[i]);
  {
    const common::UniqueDescriptor stop(stop_signal_fd());
    Listener listener;
    const ListenerCloser closer(listener);
    listener = open_listener(line, env, id);
    const Callers callers{env.user_id(), socket_group(listener.path)};
    log_line("listening on ", listener.path);
    ready();
    Server(listener.socket.fd(), id, std::move(directories), callers).run(stop.fd());
  }
  log_line("stopped");
  return kExitOk;
}

// Whatever ends the service early (at start-up or in the loop) is logged
// in one line and gives kExitFailure.
int serve_logged(const CommandLine& line, const common::Environment& env,
                 const std::function<void()>& ready) {
  try {
    return serve(line, env, ready);
  } catch (const std::exception& error) {
    log_line(error_text(error));
    return kExitFailure;
  }
}

// Forks; the parent waits until the child accepts calls (status 0) or
// fails (status 1). The child leaves the session and standard input.
int serve_in_background(const CommandLine& line, const common::Environment& env) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return kExitFailure;
  common::UniqueDescriptor read_end(pipe_fds[0]);
  common::UniqueDescriptor write_end(pipe_fds[1]);
  const pid_t child = ::fork();
  if (child < 0) return kExitFailure;
  if (child > 0) {
    write_end.reset();
    char ready = 0;
    const bool ok = ::read(read_end.fd(), &ready, 1) == 1;
    return ok ? kExitOk : kExitFailure;
  }
  read_end.reset();
  ::setsid();
  const common::UniqueDescriptor null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null.valid()) ::dup2(null.fd(), STDIN_FILENO);
  const int status = serve_logged(line, env, [&] {
    log_line("running in the background as process ", common::format_integer(::getpid()));
    write_out(write_end.fd(), "r");
    write_end.reset();
  });
  std::_Exit(status);
}

}  // namespace

int run_serve(const CommandLine& line, const common::Environment& env) {
  const bool activated = env.get("LISTEN_FDS").has_value();
  if (line.foreground || activated) return serve_logged(line, env, [] {});
  return serve_in_background(line, env);
}

}  // namespace callsignd
