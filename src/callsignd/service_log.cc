// Copyright the bbs-directory authors. Licensed under the MIT licence.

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
