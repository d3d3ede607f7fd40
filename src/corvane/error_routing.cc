// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/error_routing.h"

#include <string>
#include <string_view>

#include "common/error_log.h"
#include "common/numbers.h"
#include "corvane/batches.h"
#include "corvane/work_files.h"

namespace corvane {
namespace {

// Runs `step`; false when it failed.
template <typename Step>
bool attempt(Step&& step) noexcept {
  try {
    step();
    return true;
  } catch (...) {
    return false;
  }
}

int report_missing_input(Platform& platform, const common::ExecutionError& error) {
  platform.console.write_line(
      "Cant find HLOOKUP.KX Are you running Corvane.exe in your KX default ?");
  const std::string_view text = common::error_text(error.code());
  platform.console.write_error_line("corvane: cannot read " + std::string(kInputName) + ": " +
                                    std::string(text.empty() ? "error" : text) + " (error " +
                                    common::format_integer(error.code()) +
                                    "); is this the BBS directory?");
  remove_all_tmp_files(platform.files);
  return kExitStartupReport;
}

void show_execution_error(common::Console& console, int code, std::string_view last_file) {
  const std::string_view text = common::error_text(code);
  console.write_line("");
  console.write_line("*** Corvane ***  Execution ERROR #" + common::format_number(code));
  console.write_line(text.empty() ? std::string_view(" See ERROR.DOC For number codes") : text);
  console.write_line("Recorded in ERROR.LOG  see ERROR.DOC for added help");
  if (!last_file.empty()) console.write_line("Last file opened was " + std::string(last_file));
}

// What the record and the screen give as the last file opened: the stage's
// name, and before the menu the sort test's own failing file where there is
// one.
std::string last_file_shown(BuildStage stage, const common::ExecutionError& error) {
  if (stage == BuildStage::kSortTest) return error.file().empty() ? "SORT.EXE" : error.file();
  return "File needed";
}

// "corvane: execution error 61 (Disk full) on CORVANE.NEW; recorded in
// ERROR.LOG; the lookup file is as it was": the file the failing step
// worked on, which the screen's stage does not name.
std::string error_line(const common::ExecutionError& error, bool recorded) {
  const std::string_view text = common::error_text(error.code());
  std::string line = "corvane: execution error " + common::format_integer(error.code());
  if (!text.empty()) line += " (" + std::string(text) + ")";
  if (!error.file().empty()) line += " on " + error.file();
  line += recorded ? "; recorded in ERROR.LOG" : "; ERROR.LOG could not be written";
  return line + "; the lookup file is as it was";
}

}  // namespace

int report_missing_sort_filter(Platform& platform) noexcept {
  attempt([&] {
    platform.console.write_line("Cant find SORT.EXE, Put it in the KX default directory ");
    platform.console.write_line("or in your path and re-run Corvane.exe");
  });
  attempt([&] {
    platform.console.write_error_line(
        "corvane: cannot run the system's sort filter (SORT.EXE): no sort in PATH; nothing "
        "was built");
  });
  return kExitStartupReport;
}

int route_builder_error(Platform& platform, const BuildState& state,
                        const common::ExecutionError& error) noexcept {
  if (state.stage == BuildStage::kOpeningInput) {
    int status = kExitStartupReport;
    attempt([&] { status = report_missing_input(platform, error); });
    return status;
  }
  const std::string last_file = last_file_shown(state.stage, error);
  const int code = error.code();
  // The work files go first: on a full disk they are what holds the room
  // the error record needs.
  attempt([&] { remove_all_tmp_files(platform.files); });
  attempt([&] { platform.console.bell(); });
  const bool recorded = attempt([&] {
    common::append_error_record(platform.files,
                                common::format_error_record("Corvane", code, "", last_file));
  });
  attempt([&] { show_execution_error(platform.console, code, last_file); });
  attempt([&] { platform.console.write_error_line(error_line(error, recorded)); });
  return kExitExecutionError;
}

}  // namespace corvane
