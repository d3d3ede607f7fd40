// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Running the real programs from the whole-system tests: started with fork
// and execve in a process group of their own, standard output and error to
// files, waited for with a bound and killed past it.

#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "file_text.h"

extern char** environ;

namespace system_tests {

using Clock = std::chrono::steady_clock;

// Starts `args` in `cwd` with `env`, standard output and error to files.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& cwd, const std::string& out_path,
                   const std::string& err_path) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int in = ::open("/dev/null", O_RDONLY);
  if (out < 0 || err < 0 || in < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(err, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

// The exit status of `pid`, waiting at most `limit`; it is killed past that
// and -1 returned.
inline int wait_for_exit(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = Clock::now() + limit;
  int status = 0;
  while (Clock::now() < end) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

// The programs a test starts and stops itself, each with its standard
// error to a log: at the end each is killed and waited for, and when the
// test failed their logs are shown.
class StartedPrograms {
 public:
  pid_t start(const std::vector<std::string>& args, const std::vector<std::string>& env,
              const std::string& cwd, const std::string& log) {
    logs_.push_back(log);
    const pid_t pid = spawn(args, env, cwd, "/dev/null", log);
    pids_.push_back(pid);
    return pid;
  }

  void stop_all(bool failed) {
    for (const pid_t pid : pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    pids_.clear();
    if (!failed) return;
    for (const auto& log : logs_) std::cerr << "== " << log << "\n" << test_support::read_file(log);
  }

 private:
  std::vector<pid_t> pids_;
  std::vector<std::string> logs_;
};

// Polls `condition` every 10 ms for at most `limit`.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

using test_support::contains;
using test_support::read_file;

// This process's environment without the variables through which the tests
// point the programs at their own callsign service.
inline std::vector<std::string> base_environment() {
  std::vector<std::string> vars;
  for (char** v = environ; *v != nullptr; ++v) {
    const std::string var = *v;
    const std::string name = var.substr(0, var.find('='));
    if (name != "XDG_RUNTIME_DIR" && name != "SAMAPI" && name != "CALLSIGN_SYSTEM_SOCKET_DIR" &&
        name.rfind("LISTEN_", 0) != 0) {
      vars.push_back(var);
    }
  }
  return vars;
}

}  // namespace system_tests
