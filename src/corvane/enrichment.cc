// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/enrichment.h"

#include <exception>
#include <optional>
#include <string_view>

#include "common/lookup_record.h"
#include "corvane/place_data.h"
#include "corvane/screen_text.h"
#include "corvane/work_files.h"

namespace corvane {
namespace {

constexpr std::size_t kCallFieldWidth = 12;
constexpr std::string_view kLookedUp = "AKWNV";

// The records a window covers at most, asked of the service or not: it
// bounds what is held for the screen between two writes of it.
constexpr std::size_t kWindowRecords = 4 * kLookupWindow;

bool needs_place_data(const std::string& call_field) {
  return kLookedUp.find(call_field.front()) != std::string_view::npos;
}

// Shows the records held for the screen, in one write.
void show_held(common::Console& console, std::string& screen) {
  if (!screen.empty()) console.write(screen);
  screen.clear();
}

// One window of the pass: the kept lines from `first` to `end`, and the
// call-sign fields of those among them that are asked of the service.
struct Window {
  std::size_t first;
  std::size_t end;
  std::vector<std::string> asked;
};

// The window from `first` on: up to `depth` records that are asked of the
// service and the records between them, at most kWindowRecords in all.
Window next_window(const std::vector<std::string>& kept, std::size_t first, std::size_t depth) {
  Window window{first, first, {}};
  while (window.end < kept.size() && window.asked.size() < depth &&
         window.end - first < kWindowRecords) {
    std::string call_field = call_field_of(kept[window.end]);
    if (needs_place_data(call_field)) window.asked.push_back(std::move(call_field));
    ++window.end;
  }
  return window;
}

// Writes the records of `window` to `output` and their lines to `screen`,
// in order, up to the first asked record without place data, where the
// failing service is reported.
void write_window(Platform& platform, const std::vector<std::string>& kept, const Window& window,
                  const std::string& build_date, OutputFile& output, std::string& screen) {
  const std::vector<std::optional<std::string>> places =
      lookup_place_window(platform, window.asked);
  std::size_t asked = 0;
  for (std::size_t i = window.first; i < window.end; ++i) {
    const std::string& line = kept[i];
    std::string place_data;
    if (needs_place_data(call_field_of(line))) {
      const std::optional<std::string>& place = places[asked++];
      if (!place) {
        show_held(platform.console, screen);
        report_failing_service(platform);
      }
      place_data = *place;
    }
    const std::string record = common::complete_lookup_record(line, place_data, build_date);
    output.write_record(record);
    screen += record;
    screen += '\n';
  }
}

}  // namespace

std::string call_field_of(const std::string& line) {
  const std::size_t dot = line.find('.');
  std::string field = dot == std::string::npos ? std::string() : line.substr(0, dot + 1);
  field.resize(kCallFieldWidth, ' ');
  return field;
}

void enrich_records(Platform& platform, const std::vector<std::string>& kept,
                    const std::string& build_date, OutputFile& output, std::size_t depth) {
  platform.console.write_line("Callsign lookup routine");
  std::string screen;
  std::size_t first = 0;
  while (first < kept.size()) {
    const Window window = next_window(kept, first, depth == 0 ? 1 : depth);
    try {
      write_window(platform, kept, window, build_date, output, screen);
    } catch (...) {
      // The records written before a failure are on the screen before its
      // report, as they would be one by one.
      show_held(platform.console, screen);
      throw;
    }
    show_held(platform.console, screen);
    first = window.end;
  }
}

void show_summary(Platform& platform, const DuplicatePass& pass, const std::string& output_name) {
  common::Console& console = platform.console;
  console.write_line("Killing ?.TMP files");
  console.write_line("Found  " + screen_number(pass.duplicate_count) + " duplicates");
  console.write_line("Files total " + screen_number(pass.kept_count));
  console.write_line("The new file is named " + output_name);
  remove_sorted_files(platform.files);
}

}  // namespace corvane
