// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/enrichment.h"

#include <string_view>

#include "common/lookup_record.h"
#include "corvane/place_data.h"
#include "corvane/screen_text.h"
#include "corvane/work_files.h"

namespace corvane {
namespace {

constexpr std::size_t kCallFieldWidth = 12;
constexpr std::string_view kLookedUp = "AKWNV";

bool needs_place_data(const std::string& call_field) {
  return kLookedUp.find(call_field.front()) != std::string_view::npos;
}

}  // namespace

std::string call_field_of(const std::string& line) {
  const std::size_t dot = line.find('.');
  std::string field = dot == std::string::npos ? std::string() : line.substr(0, dot + 1);
  field.resize(kCallFieldWidth, ' ');
  return field;
}

void enrich_records(Platform& platform, const std::vector<std::string>& kept,
                    const std::string& build_date, OutputFile& output) {
  platform.console.write_line("Callsign lookup routine");
  for (const std::string& line : kept) {
    const std::string call_field = call_field_of(line);
    const std::string place_data =
        needs_place_data(call_field) ? lookup_place_data(platform, call_field) : std::string();
    const std::string record = common::complete_lookup_record(line, place_data, build_date);
    output.write_record(record);
    platform.console.write_line(record);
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
