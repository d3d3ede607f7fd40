// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Other programs run and waited for, with a time limit: a BBS that runs a
// server program stands still until it returns, so nothing it starts may
// hang. The program's standard input is /dev/null; what it writes to its
// standard output and standard error is captured, up to a bound.

#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace common {

struct ProcessResult {
  enum class Outcome {
    kExited,      // `status` is its exit status
    kSignalled,   // a signal ended it; `status` is the signal's number
    kTimedOut,    // still running at the limit: it was killed
    kNotStarted,  // the program could not be started (not found, not executable)
  };
  Outcome outcome = Outcome::kNotStarted;
  int status = 0;
  // Its standard output and standard error as one stream, the first
  // `output_limit` bytes; the rest is read and dropped.
  std::string output;

  bool succeeded() const { return outcome == Outcome::kExited && status == 0; }
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  // Runs argv[0] (searched in PATH when it holds no "/") with the arguments
  // argv[1...] in the current directory and this process's environment, and
  // waits at most `limit` for it to end. At the limit the program, and
  // every process it started in its process group, is killed.
  virtual ProcessResult run(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                            std::size_t output_limit = 64 * 1024) = 0;
};

std::unique_ptr<ProcessRunner> make_process_runner();

}  // namespace common
