// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// drovik-fbb: the server program FBB runs as "./drovik-fbb DATA/l_servNN.in"
// for every private message to the yellow-pages mailbox. Builds the real
// platform and serves the one request.

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "common/callsign_client.h"
#include "common/clock.h"
#include "common/console.h"
#include "common/dos_names.h"
#include "common/environment.h"
#include "common/file_system.h"
#include "common/file_times.h"
#include "common/process_runner.h"
#include "common/program_beside.h"
#include "drovik/setup_check.h"
#include "drovik/stats_report.h"
#include "drovik_fbb/fbb_server.h"
#include "drovik_fbb/server_setup.h"

namespace {

// The program named by `variable`, else the one installed beside this
// program (through any link to it), else `name` from PATH.
std::string sibling_program(const common::Environment& env, const char* variable,
                            const std::string& name) {
  if (const auto named = env.get(variable); named && !named->empty()) return *named;
  return common::program_beside_self(name);
}

// This program's own full name, through any link to it.
std::string own_program() { return common::own_executable().value_or("/usr/bin/drovik-fbb"); }

std::string current_directory() {
  char here[PATH_MAX];
  return ::getcwd(here, sizeof here) != nullptr ? std::string(here) : std::string(".");
}

}  // namespace

int main(int argc, char** argv) {
  // FBB starts its servers with standard output a pipe it has closed.
  std::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto posix = common::make_posix_file_system();
  const auto dos = common::make_dos_file_system(*posix);
  const auto console = common::make_standard_console();
  const auto clock = common::make_system_clock();
  const auto env = common::make_process_environment();
  const auto callsign = common::make_socket_transport(*env);
  const auto processes = common::make_process_runner();
  drovik::CheckPlatform check{*dos, *callsign, *env, *processes};
  check.fbb_required = true;
  drovik_fbb::SetupPlatform setup{*posix,
                                  *dos,
                                  *processes,
                                  *env,
                                  *console,
                                  [&check] { return drovik::check_setup(check); },
                                  [](const std::string& name, const std::string& value) {
                                    ::setenv(name.c_str(), value.c_str(), 1);
                                  },
                                  [](const std::string& dir) { return ::chdir(dir.c_str()) == 0; },
                                  own_program()};
  drovik_fbb::ServerPlatform platform{*posix,
                                      *clock,
                                      *processes,
                                      *env,
                                      *console,
                                      [&check] { return drovik::check_setup(check); },
                                      sibling_program(*env, "DROVIK_PROGRAM", "drovik"),
                                      current_directory(),
                                      sibling_program(*env, "CORVANE_PROGRAM", "corvane")};
  // The statistics read the request server's files, named as it names them.
  platform.show_stats = [&] {
    drovik::StatsPlatform stats{*dos, *clock, *processes,
                                [&dos](const std::string& name) {
                                  return common::modified_local_time(dos->real_name(name));
                                },
                                common::program_beside_self("callsignd")};
    return drovik::show_stats(stats, *console);
  };
  platform.set_up = [&setup] { return drovik_fbb::set_up_server(setup); };
  return drovik_fbb::run_fbb_server(platform, args);
}
