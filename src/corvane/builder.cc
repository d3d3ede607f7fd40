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
#include "common/text_lines.h"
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
    "Builds the yellow-pages lookup file from the BBS's HLOOKUP.KX.\n"
    "\n"
    "Run it in the BBS's default directory. It asks which file to create:\n"
    "HLOOKUP.KX (the BBS's own file is replaced; the old one is kept as\n"
    "HLOOKUP.BAK), HLOOKUP.YP, or a name you type. Keys may come from a pipe:\n"
    "  printf Y | corvane            printf 'SNEW.YP\\n' | corvane\n"
    "\n"
    "Reads:   HLOOKUP.KX; the callsign service (callsignd) for place data.\n"
    "Writes:  the lookup file, its .BAK copy, HL.KX (sorted, without place\n"
    "         data), ERROR.LOG when a build fails.\n"
    "Deletes: its work files 1A.TMP to 6A.TMP and 1.TMP to 6.TMP; after a\n"
    "         failure every *.TMP file of the directory.\n"
    "Runs:    the system's sort, through /bin/sh, with LC_ALL=C.\n"
    "\n"
    "Exit status: 0 done or quit, 1 no sort or no HLOOKUP.KX, 2 execution error.";

// Steps 1 to 5, as often as the sysop asks for a start over: the output
// name, or nothing when the sysop quits.
std::optional<std::string> set_up(Platform& platform, BuildState& state) {
  for (;;) {
    platform.console.set_colours(kYellow, kLightBlue);
    platform.console.clear_screen();
    state.build_date = common::build_date_stamp(platform.clock.now());
    state.last_file_opened = kStageSortTest;
    test_sort_filter(platform);
    show_introduction(platform.console);
    Choice choice = choose_output(platform.console);
    if (choice.kind == Choice::kQuit) return std::nullopt;
    if (choice.kind == Choice::kBuild) return std::move(choice.output_name);
  }
}

// Steps 6 to 10: HLOOKUP.KX into six sorted batches, merged into HL.KX.
void make_sorted_file(Platform& platform, BuildState& state) {
  state.last_file_opened = kStageInput;
  const std::unique_ptr<common::LineReader> input = common::open_lines(platform.files, kInputName);
  state.last_file_opened = kStageBuilding;
  const std::uint64_t found = distribute_lines(platform, *input);
  platform.console.write_line("Total files found " + screen_number(static_cast<double>(found) - 1));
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
  output.close();
  show_summary(platform, pass, state.output_name);
}

int build(Platform& platform) {
  BuildState state;
  try {
    std::optional<std::string> output_name = set_up(platform, state);
    if (!output_name) return kExitNormal;
    state.output_name = std::move(*output_name);
    make_sorted_file(platform, state);
    write_lookup_file(platform, state);
    return kExitNormal;
  } catch (const common::ExecutionError& error) {
    return route_builder_error(platform, state, error.code());
  } catch (const std::bad_alloc&) {
    return route_builder_error(platform, state, common::kOutOfMemory);
  } catch (const std::exception&) {
    return route_builder_error(platform, state, common::kInternalError);
  }
}

}  // namespace

int run_builder(Platform& platform, const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "--help") {
    platform.console.write_line(kUsage);
    return kExitNormal;
  }
  if (args.size() == 1 && args[0] == "--version") {
    platform.console.write_line(common::trim_trailing_blanks(kBanner));
    return kExitNormal;
  }
  return build(platform);
}

}  // namespace corvane
