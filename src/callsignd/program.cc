// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The command line, the command, and the catch around both. The commands
// catch their own failures; this catch is for what escapes them and the
// command line, such as an allocation that fails.

#include "callsignd/program.h"

#include <unistd.h>

#include <exception>

#include "callsignd/command_line.h"
#include "callsignd/commands.h"
#include "callsignd/service_log.h"
#include "common/descriptor_io.h"

namespace callsignd {

int run_program(int argc, const char* const* argv, const common::Environment& env) {
  try {
    const CommandLine line = parse_command_line(argc, argv, env);
    if (line.exit_code) {
      // Output that cannot be written is dropped, as the commands' is.
      (void)common::write_all(STDOUT_FILENO, line.output);
      (void)common::write_all(STDERR_FILENO, line.error);
      return *line.exit_code;
    }
    return run_command(line, env);
  } catch (const std::exception& error) {
    log_line(error_text(error));
    return kExitFailure;
  }
}

}  // namespace callsignd
