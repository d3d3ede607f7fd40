// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "corvane/batches.h"

#include "common/byte_text.h"
#include "common/numbers.h"
#include "corvane/screen_text.h"
#include "corvane/work_files.h"

namespace corvane {
namespace {

constexpr std::size_t kCallFieldWidth = 12;
constexpr std::size_t kCompared = 7;
constexpr std::size_t kShownWidth = 79;

// byte_value keeps a byte above 7Fh large: C4h counts as 196, so cleaned() leaves it at the front.
unsigned upper_code(char c) { return common::byte_value(common::to_upper_ascii({&c, 1})[0]); }

// The line without the bytes below "0" at its front.
std::string_view cleaned(std::string_view line) {
  while (!line.empty() && upper_code(line.front()) < '0') line.remove_prefix(1);
  return line;
}

}  // namespace

std::optional<NormalisedLine> normalise_line(std::string_view line) {
  if (line.find('.') == std::string_view::npos) return std::nullopt;
  const std::string_view rest = cleaned(line);
  // Looked for again because the cleaning may have removed the first ".": ".W1XYZ.#EMA" becomes
  // "W1XYZ.#EMA", with its "." at 5.
  const std::size_t dot = rest.find('.');
  if (dot == std::string_view::npos || dot < 1) return std::nullopt;
  std::string call_field(rest.substr(0, std::min(dot, kCallFieldWidth)));
  // Trailing blanks are trimmed first, so "W1ABC .W1BBS" is usable while "W1 ABC.W1BBS" is not.
  if (common::trim_trailing_blanks(call_field).find(' ') != std::string_view::npos) {
    return std::nullopt;
  }
  // The field holds at most 12 bytes by now, so this only pads.
  call_field.resize(kCallFieldWidth, ' ');
  const std::size_t blank = rest.find(' ', dot);
  std::string address(rest.substr(dot, blank == std::string_view::npos ? rest.npos : blank - dot));
  return NormalisedLine{call_field + address + ' ', upper_code(rest.front())};
}

std::uint64_t distribute_lines(Platform& platform, common::LineReader& input) {
  BatchFiles batches(platform.files);
  HeldScreen screen(platform.console);
  std::string previous_line;
  std::uint64_t found_count = 0;
  std::string line;
  while (!input.at_end()) {
    input.read_line(line);
    const std::optional<NormalisedLine> normalised = normalise_line(line);
    if (!normalised) continue;
    // The count is taken before it is raised, so the first usable line shows 0.
    const std::string shown = " " + common::format_integer(found_count) + " " + normalised->text;
    screen.add_line(std::string_view(shown).substr(0, kShownWidth));
    const std::string_view first = std::string_view(normalised->text).substr(0, kCompared);
    // previous_line starts empty, so the first usable line always differs. Only neighbours are
    // compared: a call sign that returns after another one is filed again.
    if (first != std::string_view(previous_line).substr(0, kCompared)) {
      previous_line = normalised->text;
      // Batch 0 means no batch; such a line has still replaced previous_line.
      if (const std::size_t batch = batch_of(normalised->first_code)) {
        batches.add(batch, normalised->text);
      }
    }
    // Repeats and lines without a batch are counted too.
    ++found_count;
  }
  screen.show();
  // The caller sorts the batch files next, so they are closed before the return.
  batches.close();
  return found_count;
}

}  // namespace corvane
