// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "descriptor_io.h"

extern char** environ;

namespace common {
namespace {

using Clock = std::chrono::steady_clock;

// Starts the program in a process group of its own, so that a time limit
// reaches whatever it started too. -1 when it cannot be started.
pid_t spawn(const std::vector<std::string>& argv, int output_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, output_fd, STDERR_FILENO);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  // Signals this process ignores (a BBS may start it with SIGPIPE ignored)
  // come back to their defaults in the program.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> copies = argv;
  std::vector<char*> pointers;
  for (std::string& arg : copies) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  const int failed =
      ::posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  return failed == 0 ? pid : -1;
}

// Reads the program's output until it closes it or the deadline passes.
// False at the deadline.
bool collect_output(int fd, Clock::time_point deadline, std::size_t limit, std::string& output) {
  char buffer[4096];
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return false;
    if (polled < 0) return true;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;
    const std::size_t room = limit - std::min(limit, output.size());
    output.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
}

// Waits for the program; after `deadline` it is killed with its group.
int wait_until(pid_t pid, Clock::time_point deadline, bool& timed_out) {
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return status;
    if (Clock::now() >= deadline && !timed_out) {
      timed_out = true;
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return status;
    }
    ::usleep(2000);
  }
}

class SystemProcessRunner final : public ProcessRunner {
 public:
  ProcessResult run(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                    std::size_t output_limit) override {
    ProcessResult result;
    if (argv.empty()) return result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return result;
    UniqueDescriptor read_end(fds[0]);
    UniqueDescriptor write_end(fds[1]);
    const Clock::time_point deadline = Clock::now() + limit;
    const pid_t pid = spawn(argv, write_end.fd());
    if (pid < 0) return result;
    // Only the program writes to the pipe now: its end means the output ended.
    write_end.reset();

    bool timed_out = !collect_output(read_end.fd(), deadline, output_limit, result.output);
    if (timed_out) ::kill(-pid, SIGKILL);
    const int status = wait_until(pid, deadline, timed_out);
    if (timed_out) {
      result.outcome = ProcessResult::Outcome::kTimedOut;
    } else if (WIFEXITED(status)) {
      result.outcome = ProcessResult::Outcome::kExited;
      result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.outcome = ProcessResult::Outcome::kSignalled;
      result.status = WTERMSIG(status);
    }
    return result;
  }
};

}  // namespace

std::unique_ptr<ProcessRunner> make_process_runner() {
  return std::make_unique<SystemProcessRunner>();
}

}  // namespace common
