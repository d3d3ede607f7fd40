// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// corvane: the builder of the yellow-pages lookup file, run by the sysop in
// the BBS's default directory. Builds the real platform and runs once.

#include <csignal>
#include <string>
#include <vector>

#include "common/callsign_client.h"
#include "common/clock.h"
#include "common/console.h"
#include "common/dos_names.h"
#include "common/environment.h"
#include "common/file_system.h"
#include "common/shell.h"
#include "corvane/builder.h"

int main(int argc, char** argv) {
  // A console that went away must not end a build half-way.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args(argv + 1, argv + argc);
  const auto posix = common::make_posix_file_system();
  const auto files = common::make_dos_file_system(*posix);
  const auto console = common::make_standard_console();
  const auto clock = common::make_system_clock();
  const auto env = common::make_process_environment();
  const auto callsign =
      common::make_socket_transport(*env, common::kCallDeadline, common::Connections::kKept);
  const auto shell = common::make_system_shell();
  corvane::Platform platform{*files, *console, *clock, *callsign, *env, *shell};
  return corvane::run_builder(platform, args);
}
