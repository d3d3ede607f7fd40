// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "fbb_setup.h"

#include "common/byte_text.h"

namespace common {
namespace {

using namespace std::chrono_literals;

// The first word of `text` and the rest after the blanks that follow it.
std::pair<std::string_view, std::string_view> split_word(std::string_view text) {
  text = trim_leading_blanks(text);
  const std::size_t end = text.find_first_of(" \t");
  // A single word leaves the rest empty; blank text gives two empty views.
  if (end == text.npos) return {text, {}};
  std::string_view rest = text.substr(end);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  return {text.substr(0, end), rest};
}

}  // namespace

FbbSetup parse_fbb_settings(std::string_view output) {
  FbbSetup setup;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    // Without a final newline `end` is npos: the line is then all that remains, and clearing
    // `output` ends the loop.
    output.remove_prefix(end == output.npos ? output.size() : end + 1);
    // "s serv\tQUERYX  drovik-fbb   Yellow pages"
    if (line.size() < 7 || line[1] != ' ' || line[6] != '\t') continue;
    // The key fills positions 2 to 5 and the tab is at 6, so the value starts at 7. A line of just
    // seven characters is valid and has an empty value.
    const std::string_view key = line.substr(2, 4);
    const std::string_view value = trim_blanks(line.substr(7));
    if (key == "impo") {
      setup.import_file = std::string(value);
    } else if (key == "syso") {
      setup.sysop = std::string(split_word(value).first);
    } else if (key == "sdir") {
      setup.server_dir = std::string(value);
    } else if (key == "data") {
      setup.data_dir = std::string(value);
    } else if (key == "serv") {
      const auto [name, rest] = split_word(value);
      // From "queryx  drovik-fbb   Yellow pages" this keeps QUERYX and drovik-fbb and drops the
      // description. Repeated serv lines add up, while for the other keys the last line wins.
      if (!name.empty()) {
        setup.servers.push_back({to_upper_ascii(name), std::string(split_word(rest).first)});
      }
    }
  }
  return setup;
}

std::optional<FbbSetup> read_fbb_setup(ProcessRunner& processes) {
  const ProcessResult result = processes.run({"fbbgetconf", "-a"}, 10s, 1024 * 1024);
  // A failed run gives nothing, unlike a successful one without known keys, which gives a setup
  // with empty fields.
  if (!result.succeeded()) return std::nullopt;
  return parse_fbb_settings(result.output);
}

}  // namespace common
