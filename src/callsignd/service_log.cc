// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The log line writer: the whole line is handed to one write(2), which a
// pipe or the journal takes at once for any line shorter than PIPE_BUF, so
// the lines of a busy service never interleave on standard error. Without
// memory for the line, its pieces are written one after the other.

#include "callsignd/service_log.h"

#include <unistd.h>

#include <initializer_list>
#include <new>
#include <string>

#include "common/descriptor_io.h"

namespace callsignd {
namespace {

void write_line(std::initializer_list<std::string_view> pieces) noexcept {
  // A closed standard error must not end the service: failures are dropped.
  try {
    std::string line;
    for (const std::string_view piece : pieces) line += piece;
    (void)common::write_all(STDERR_FILENO, line);
  } catch (const std::exception&) {
    for (const std::string_view piece : pieces) (void)common::write_all(STDERR_FILENO, piece);
  }
}

}  // namespace

void log_line(std::string_view message) noexcept { write_line({"callsignd: ", message, "\n"}); }

void log_line(std::string_view message, std::string_view detail) noexcept {
  write_line({"callsignd: ", message, detail, "\n"});
}

std::string_view error_text(const std::exception& error) noexcept {
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return "out of memory";
  return error.what();
}

}  // namespace callsignd
