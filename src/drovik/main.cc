// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// drovik: the request server a packet BBS runs after exporting the messages
// for its yellow-pages mailbox. Builds the real platform and runs once.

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
#include "drovik/run.h"
#include "drovik/setup_check.h"
#include "drovik/stats_report.h"

int main(int argc, char** argv) {
  // A console that went away must not end the run half-way through a reply.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> args(argv + 1, argv + argc);
  const auto posix = common::make_posix_file_system();
  // A run answers requests on its own: nothing else changes the BBS
  // directory while it holds it, so each directory is listed once until the
  // run itself changes it. --check and --stats run other programs.
  const bool answering = !(args.size() == 1 && (args[0] == "--check" || args[0] == "--stats"));
  const auto files =
      common::make_dos_file_system(*posix, answering ? common::DirectoryListings::kKeptUntilChanged
                                                     : common::DirectoryListings::kListedEachTime);
  const auto console = common::make_standard_console();
  const auto clock = common::make_system_clock();
  const auto memory = common::make_system_memory_probe();
  const auto env = common::make_process_environment();
  const auto callsign = common::make_socket_transport(*env);
  if (args.size() == 1 && args[0] == "--check") {
    const auto processes = common::make_process_runner();
    drovik::CheckPlatform check{*files, *callsign, *env, *processes};
    const drovik::SetupReport report = drovik::check_setup(check);
    console->write(drovik::format_report(report));
    return report.works() ? 0 : 1;
  }
  if (args.size() == 1 && args[0] == "--stats") {
    const auto processes = common::make_process_runner();
    drovik::StatsPlatform stats{*files, *clock, *processes,
                                [&files](const std::string& name) {
                                  return common::modified_local_time(files->real_name(name));
                                },
                                common::program_beside_self("callsignd")};
    return drovik::show_stats(stats, *console);
  }
  drovik::Platform platform{*files, *console, *clock, *memory, *callsign, *env};
  return drovik::run(platform, args);
}
