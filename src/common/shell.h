// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The system's command interpreter, through which the builder runs the sort
// filter on its batch files. Commands run with LC_ALL=C, so that sort orders
// lines byte by byte: in other locales lines that begin alike need not stand
// together, and the builder relies on them doing so.

#pragma once

#include <memory>
#include <string>

namespace common {

class Shell {
 public:
  virtual ~Shell() = default;

  // Runs `command` through /bin/sh in the current directory and waits for
  // it. Returns its exit status: 0 when it succeeded, 127 when the shell
  // could not be started or did not find the program, 128 + N when signal
  // N ended it.
  virtual int run(const std::string& command) = 0;
};

std::unique_ptr<Shell> make_system_shell();

}  // namespace common
