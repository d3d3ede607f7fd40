// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Running the real programs from the whole-system tests: a command line
// through /bin/sh, started with posix_spawn() so that none of the test's
// memory is copied into the child (its peak is the program's), and waited
// for with its exit status and peak resident memory.

#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>

#include "file_text.h"

extern char** environ;

namespace robustness {

struct Exit {
  int status = -1;   // the exit status, or -1 when a signal ended the program
  long peak_kb = 0;  // its peak resident memory
};

// Starts `command` through /bin/sh in the current directory; -1 when it
// cannot be started. The shell should `exec` the program, so that the
// process id is the program's.
inline pid_t start_command(const std::string& command) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return -1;
  }
  return pid;
}

inline Exit wait_for(pid_t pid) {
  int status = 0;
  rusage usage{};
  Exit result;
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return result;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.peak_kb = usage.ru_maxrss;
  return result;
}

inline Exit run_command(const std::string& command) { return wait_for(start_command(command)); }

// Whether `pid` has ended, asked without waiting, and its exit status then
// (-1 when a signal ended it).
struct Poll {
  bool ended = false;
  int status = -1;
};

inline Poll try_wait(pid_t pid) {
  int status = 0;
  Poll result;
  if (::waitpid(pid, &status, WNOHANG) != pid) return result;
  result.ended = true;
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

// `text` in single quotes for the shell.
inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

using test_support::count;
using test_support::read_file;

}  // namespace robustness
