// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The log line writer: the whole line is handed to one write(2), which a
// pipe or the journal takes at once for any line shorter than PIPE_BUF, so
// the lines of a busy service never interleave on standard error.

#include "callsignd/service_log.h"

#include <unistd.h>

#include <string>

#include "common/descriptor_io.h"

namespace callsignd {

void log_line(std::string_view message) {
  const std::string line = "callsignd: " + std::string(message) + "\n";
  // A closed standard error must not end the service.
  (void)common::write_all(STDERR_FILENO, line);
}

}  // namespace callsignd
