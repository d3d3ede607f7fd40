// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/enrichment.h"

#include <exception>
#include <optional>
#include <string_view>

#include "common/lookup_record.h"
#include "corvane/place_data.h"
#include "corvane/place_pipeline.h"
#include "corvane/screen_text.h"
#include "corvane/work_files.h"

namespace corvane {
namespace {

constexpr std::size_t kCallFieldWidth = 12;
constexpr std::string_view kLookedUp = "AKWNV";

// How much of the screen is held before it is written in one piece.
constexpr std::size_t kHeldScreenBytes = 32 * 1024;

bool needs_place_data(const std::string& call_field) {
  return kLookedUp.find(call_field.front()) != std::string_view::npos;
}

// Shows the records held for the screen, in one write.
void show_held(common::Console& console, std::string& screen) {
  if (!screen.empty()) console.write(screen);
  screen.clear();
}

// Writes the records to `output` and their lines to `screen`, in order,
// up to the first asked record without place data, where the failing
// service is reported.
void write_records(Platform& platform, const std::vector<std::string>& kept,
                   const std::string& build_date, OutputFile& output, std::size_t depth,
                   std::string& screen) {
  PlacePipeline places(platform, kept, needs_place_data, depth);
  for (const std::string& line : kept) {
    const std::optional<std::string> place_data = places.next();
    if (!place_data) {
      show_held(platform.console, screen);
      report_failing_service(platform);
    }
    const std::string record = common::complete_lookup_record(line, *place_data, build_date);
    output.write_record(record);
    screen += record;
    screen += '\n';
    if (screen.size() >= kHeldScreenBytes) show_held(platform.console, screen);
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
  try {
    write_records(platform, kept, build_date, output, depth, screen);
  } catch (...) {
    // The records written before a failure are on the screen before its
    // report, as they would be one by one.
    show_held(platform.console, screen);
    throw;
  }
  show_held(platform.console, screen);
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
