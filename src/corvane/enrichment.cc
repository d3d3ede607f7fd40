// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/enrichment.h"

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

bool needs_place_data(const std::string& call_field) {
  // front() needs a non-empty field. One from call_field_of is 12 characters long even for a line
  // without ".", and its leading blank is not in kLookedUp, so such a line is not looked up.
  return kLookedUp.find(call_field.front()) != std::string_view::npos;
}

// Writes the records to `output` and their lines to `screen`, in order,
// up to the first asked record without place data, where the failing
// service is reported.
void write_records(Platform& platform, const std::vector<std::string>& kept,
                   const std::string& build_date, OutputFile& output, std::size_t depth,
                   HeldScreen& screen) {
  // The pipeline runs over the same `kept` as the loop below, and next() is called exactly once a
  // line; skipping a call would put one station's place data on another's record.
  PlacePipeline places(platform, kept, needs_place_data, depth);
  for (const std::string& line : kept) {
    const std::optional<std::string> place_data = places.next();
    // An empty optional is a failed lookup, which differs from an empty string. The report throws,
    // so *place_data below is read only when it holds a value, and the records already written
    // stay in `output`.
    if (!place_data) {
      screen.show();
      report_failing_service(platform);
    }
    const std::string record = common::complete_lookup_record(line, *place_data, build_date);
    output.write_record(record);
    screen.add_line(record);
  }
}

}  // namespace

std::string call_field_of(const std::string& line) {
  const std::size_t dot = line.find('.');
  std::string field = dot == std::string::npos ? std::string() : line.substr(0, dot + 1);
  // resize pads and cuts alike: "W1AW." gets seven blanks, while a first "." beyond column 12 is
  // cut off with the rest.
  field.resize(kCallFieldWidth, ' ');
  return field;
}

void enrich_records(Platform& platform, const std::vector<std::string>& kept,
                    const std::string& build_date, OutputFile& output, std::size_t depth) {
  platform.console.write_line("Callsign lookup routine");
  // Owned here so that it outlives the pipeline, which is local to write_records, also when that
  // throws.
  HeldScreen screen(platform.console);
  write_records(platform, kept, build_date, output, depth, screen);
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
