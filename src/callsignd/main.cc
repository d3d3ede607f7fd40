// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// callsignd: the callsign database service that the request server and the
// lookup-file builder ask for first names and places. Parses the command
// line and runs the command it names.

#include <unistd.h>

#include <csignal>
#include <string_view>

#include "callsignd/command_line.h"
#include "callsignd/commands.h"
#include "common/descriptor_io.h"
#include "common/environment.h"

namespace {

void print(int fd, std::string_view text) { (void)common::write_all(fd, text); }

}  // namespace

int main(int argc, char** argv) {
  // A client or a pipe that went away must not end the service.
  std::signal(SIGPIPE, SIG_IGN);
  const auto env = common::make_process_environment();
  const callsignd::CommandLine line = callsignd::parse_command_line(argc, argv, *env);
  if (line.exit_code) {
    print(STDOUT_FILENO, line.output);
    print(STDERR_FILENO, line.error);
    return *line.exit_code;
  }
  return callsignd::run_command(line, *env);
}
