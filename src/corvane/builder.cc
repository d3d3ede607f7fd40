// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The builder's driver, and the one place its failures are caught.

#include "corvane/builder.h"

#include <memory>
#include <new>
#include <optional>

#include "common/byte_text.h"
#include "common/execution_error.h"
#include "common/lookup_record.h"
#include "common/numbers.h"
#include "common/text_lines.h"
#include "common/version.h"
#include "corvane/batches.h"
#include "corvane/duplicates.h"
#include "corvane/enrichment.h"
#include "corvane/error_routing.h"
#include "corvane/external_sort.h"
#include "corvane/menu.h"
#include "corvane/output_file.h"
#include "corvane/screen_text.h"
#include "corvane/work_files.h"

namespace corvane {
namespace {

constexpr int kYellow = 14;
constexpr int kLightBlue = 9;

constexpr const char* kUsage =
    "Usage: corvane\n"
    "       corvane --help | --version\n"
    "Builds the yellow-pages lookup file from the BBS's HLOOKUP.KX.\n"
    "\n"
    "Run it in the BBS's default directory. It asks which file to create:\n"
    "HLOOKUP.KX (the BBS's own file is replaced), HLOOKUP.YP, or a name you\n"
    "type. Keys may come from a pipe:\n"
    "  printf Y | corvane            printf 'SNEW.YP\\n' | corvane\n"
    "\n"
    "The new file is written as CORVANE.NEW beside it and takes its name only\n"
    "when the build has ended well; the old file is then kept with the\n"
    "extension .BAK (hlookup.kx gives hlookup.BAK). A build that fails or is\n"
    "killed leaves the lookup file and its .BAK as they were. One build at a\n"
    "time in a directory: CORVANE.LCK is locked while one runs.\n"
    "\n"
    "Reads:   HLOOKUP.KX; the callsign service (callsignd) for place data.\n"
    "Writes:  the lookup file, its .BAK copy, HL.KX (sorted, without place\n"
    "         data), ERROR.LOG when a build fails.\n"
    "Deletes: its work files 1A.TMP to 6A.TMP and 1.TMP to 6.TMP, CORVANE.NEW\n"
    "         of a failed or killed build; after a failure every *.TMP file\n"
    "         of the directory.\n"
    "Runs:    the system's sort, through /bin/sh, with LC_ALL=C.\n"
    "\n"
    "Failures are also told on standard error, one line naming the file.\n"
    "Exit status: 0 done or quit; 1 no sort, no HLOOKUP.KX, or another build\n"
    "running here; 2 execution error (a missing callsign service included)\n"
    "or a usage error.";

// How the start of a run ended.
struct Start {
  enum Kind { kBuild, kQuit, kNoSortFilter } kind;
  std::string output_name;  // for kBuild
};

// Steps 1 to 5, as often as the sysop asks for a start over.
Start set_up(Platform& platform, BuildState& state) {
  for (;;) {
    platform.console.set_colours(kYellow, kLightBlue);
    platform.console.clear_screen();
    state.build_date = common::build_date_stamp(platform.clock.now());
    state.stage = BuildStage::kSortTest;
    if (!test_sort_filter(platform)) return {Start::kNoSortFilter, {}};
    show_introduction(platform.console);
    Choice choice = choose_output(platform.console);
    if (choice.kind == Choice::kQuit) return {Start::kQuit, {}};
    if (choice.kind == Choice::kBuild) return {Start::kBuild, std::move(choice.output_name)};
  }
}

// Steps 6 to 10: HLOOKUP.KX into six sorted batches, merged into HL.KX.
void make_sorted_file(Platform& platform, BuildState& state) {
  state.stage = BuildStage::kOpeningInput;
  const std::unique_ptr<common::LineReader> input = common::open_lines(platform.files, kInputName);
  state.stage = BuildStage::kBuilding;
  const std::uint64_t found = distribute_lines(platform, *input);
  platform.console.write_line("Total files found " +
                              screen_number(static_cast<std::int64_t>(found) - 1));
  sort_batches(platform);
  merge_batches(platform);
}

// The passes that write the new lookup file, and the summary.
void write_lookup_file(Platform& platform, const BuildState& state) {
  platform.console.write_line("Checking duplicates ");
  const std::unique_ptr<common::LineReader> sorted =
      common::open_lines(platform.files, kSortedFileName);
  OutputFile output(platform.files, state.output_name);
  const DuplicatePass pass = remove_duplicates(platform.console, *sorted);
  enrich_records(platform, pass.kept, state.build_date, output);
  output.keep();
  show_summary(platform, pass, state.output_name);
}

// The run, from the clean-up of a killed build's leftovers to the summary.
// The output file of a failing step is removed as the failure passes it,
// before the error routing.
int build(Platform& platform) {
  BuildState state;
  try {
    remove_leftovers(platform.files, "");
    Start start = set_up(platform, state);
    if (start.kind == Start::kQuit) return kExitNormal;
    if (start.kind == Start::kNoSortFilter) return report_missing_sort_filter(platform);
    state.output_name = std::move(start.output_name);
    make_sorted_file(platform, state);
    write_lookup_file(platform, state);
    return kExitNormal;
  } catch (const common::ExecutionError& error) {
    return route_builder_error(platform, state, error);
  } catch (const std::bad_alloc&) {
    return route_builder_error(platform, state, common::ExecutionError(common::kOutOfMemory, ""));
  } catch (const std::exception&) {
    return route_builder_error(platform, state, common::ExecutionError(common::kInternalError, ""));
  }
}

// The build under the directory's lock, or the report that it cannot be
// had. The lock file goes when the lock does, after everything else.
int build_alone(Platform& platform) {
  std::unique_ptr<common::FileLock> lock;
  try {
    lock = platform.files.try_lock_file(kLockName);
  } catch (const common::ExecutionError& error) {
    platform.console.write_line("*** Corvane ERROR *** Can't lock the BBS directory");
    platform.console.write_error_line(
        "corvane: cannot lock this directory: " + std::string(kLockName) +
        " cannot be made or locked (error " + common::format_integer(error.code()) +
        "); nothing was changed");
    return kExitStartupReport;
  }
  if (!lock) {
    platform.console.write_line("*** Corvane ERROR *** Another build is running in this directory");
    platform.console.write_error_line(
        "corvane: another build is running in this directory (it holds " + std::string(kLockName) +
        "); nothing was changed");
    return kExitStartupReport;
  }
  return build(platform);
}

bool is_own_option(const std::string& argument) {
  return argument == "--help" || argument == "--version";
}

// The complaint about arguments the program does not take, naming the
// first that is not its own.
int usage_error(Platform& platform, const std::vector<std::string>& args) {
  std::string message = "corvane: --help and --version stand alone";
  for (const std::string& argument : args) {
    if (is_own_option(argument)) continue;
    message = argument.starts_with("-") ? "corvane: unknown option " + argument
                                        : "corvane: takes no arguments: " + argument;
    break;
  }
  platform.console.write_error_line(message);
  platform.console.write_error_line("Run with --help for more information.");
  return kExitUsage;
}

}  // namespace

int run_builder(Platform& platform, const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "--help") {
    platform.console.write_line(kUsage);
    return kExitNormal;
  }
  if (args.size() == 1 && args[0] == "--version") {
    // The package's release, as every program of it shows; the screens keep
    // the builder's own.
    platform.console.write_line(std::string("Corvane ") + common::kVersion +
                                " - yellow pages lookup file builder");
    return kExitNormal;
  }
  // Not even --help among others: every argument must be one the program
  // knows, before any file is touched.
  if (!args.empty()) return usage_error(platform, args);
  return build_alone(platform);
}

}  // namespace corvane
