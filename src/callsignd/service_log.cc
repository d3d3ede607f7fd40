// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The log line writer: the whole line goes out in one write(2), so the
// lines of a busy service never interleave on standard error.

#include "callsignd/service_log.h"

#include <unistd.h>

#include <string>

namespace callsignd {

void log_line(std::string_view message) {
  const std::string line = "callsignd: " + std::string(message) + "\n";
  // A closed standard error must not end the service.
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace callsignd
