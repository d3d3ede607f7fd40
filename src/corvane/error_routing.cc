// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/error_routing.h"

#include <string>
#include <string_view>

#include "common/error_log.h"
#include "common/numbers.h"
#include "corvane/work_files.h"

namespace corvane {
namespace {

template <typename Step>
void attempt(Step&& step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

int report_missing_sort_filter(Platform& platform) {
  platform.console.write_line("Cant find SORT.EXE, Put it in the KX default directory ");
  platform.console.write_line("or in your path and re-run Corvane.exe");
  return kExitStartupReport;
}

int report_missing_input(Platform& platform) {
  platform.console.write_line(
      "Cant find HLOOKUP.KX Are you running Corvane.exe in your KX default ?");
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

}  // namespace

int route_builder_error(Platform& platform, const BuildState& state, int code) noexcept {
  const std::string& stage = state.last_file_opened;
  int status = kExitExecutionError;
  attempt([&] {
    if (stage == kStageSortTest) {
      status = report_missing_sort_filter(platform);
    } else if (stage == kStageInput) {
      status = report_missing_input(platform);
    }
  });
  if (stage == kStageSortTest || stage == kStageInput) return status;
  // The work files go first: on a full disk they are what holds the room
  // the error record needs.
  attempt([&] { remove_all_tmp_files(platform.files); });
  attempt([&] { platform.console.bell(); });
  attempt([&] {
    common::append_error_record(platform.files,
                                common::format_error_record("Corvane", code, "", stage));
  });
  attempt([&] { show_execution_error(platform.console, code, stage); });
  return kExitExecutionError;
}

}  // namespace corvane
