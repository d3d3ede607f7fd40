// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string_view>
#include <vector>

// Runs a command line in a child /bin/sh and turns its wait status into one int. run() builds the
// environment, spawns the shell and blocks until it ends; a failed spawn or wait gives the same
// 127 a shell uses for a program it cannot find.
extern char** environ;

namespace common {
namespace {

constexpr int kNotStarted = 127;

// This process's environment with LC_ALL=C in place of any LC_ALL.
std::vector<std::string> command_environment() {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("LC_ALL=")) variables.emplace_back(*entry);
  }
  variables.emplace_back("LC_ALL=C");
  return variables;
}

class SystemShell final : public Shell {
 public:
  int run(const std::string& command) override {
    std::vector<std::string> variables = command_environment();
    std::vector<char*> envp;
    // These pointers lead into `variables`, which must stay alive and unchanged until the spawn
    // returns.
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string shell = "/bin/sh";
    std::string option = "-c";
    std::string text = command;
    char* argv[] = {shell.data(), option.data(), text.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()) != 0) {
      return kNotStarted;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      // EINTR means a signal interrupted the wait, not that the child ended, so it waits again.
      if (errno != EINTR) return kNotStarted;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A shell ended by SIGKILL, number 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return kNotStarted;
  }
};

}  // namespace

std::unique_ptr<Shell> make_system_shell() { return std::make_unique<SystemShell>(); }

}  // namespace common
