// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Trailer rotation: reads the counter line of ROTATE.TRL, walks the list to
// the line it names, and writes the next counter over the old one in place.
// The rotation is a nicety, so no failure here ever stops a reply.

#include "drovik/trailer_rotation.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "common/byte_text.h"
#include "common/execution_error.h"
#include "common/file_system.h"
#include "common/numbers.h"
#include "common/text_lines.h"

namespace drovik {
namespace {

constexpr const char* kRotationName = "ROTATE.TRL";

struct Choice {
  std::string line;         // the list line that goes above the trailer
  double next_counter = 0;  // the counter to write back
  std::size_t width = 0;    // the length of the counter line, which every rewrite keeps
};

// Walks the list to line `target` (the counter line is line 1). An empty line
// keeps the last non-empty one chosen; running off the end wraps the counter.
// Throws when the file holds no list line.
Choice walk_to_target(common::LineReader& lines, double target) {
  Choice choice;
  double line_count = 1;
  for (;;) {
    line_count += 1;
    std::string line = lines.read_line();
    if (!line.empty()) choice.line = std::move(line);
    if (lines.at_end()) {
      // The next reply starts again with the first list line.
      target = 1;
      break;
    }
    if (line_count >= target) break;
  }
  choice.next_counter = target + 1;
  return choice;
}

// Reads the counter and chooses the line; nothing when the file is missing,
// empty or holds only the counter line.
std::optional<Choice> choose_line(common::FileSystem& files, const std::string& name) {
  try {
    std::unique_ptr<common::ReadableFile> file = files.try_open_read(name);
    if (!file) return std::nullopt;
    const auto lines = std::make_unique<common::LineReader>(std::move(file), name);
    const std::string counter_line = lines->read_line();
    double target = common::parse_number(counter_line);
    if (target < 1) target = 2;
    Choice choice = walk_to_target(*lines, target);
    choice.width = counter_line.size();
    return choice;
  } catch (const common::ExecutionError&) {
    return std::nullopt;
  }
}

// Writes the counter over the first bytes of the file, padded with blanks to
// the old width, so the list after it stays where it is. A counter that does
// not fit, or a file that cannot be written, leaves the old counter: the same
// line then comes up again next time.
void rewrite_counter(common::FileSystem& files, const std::string& name, const Choice& choice) {
  std::string text = common::format_number(choice.next_counter);
  if (text.size() > choice.width) return;
  text.append(choice.width - text.size(), ' ');
  try {
    const std::unique_ptr<common::WritableFile> file =
        files.open_write(name, common::WriteMode::kOverwrite);
    file->append(text);
    file->close();
  } catch (const common::ExecutionError&) {
    // The chosen line is used all the same.
  }
}

}  // namespace

std::string rotate_trailer(common::FileSystem& files, const std::string& data_dir,
                           const std::string& banner) {
  const std::string name = data_dir + kRotationName;
  const std::optional<Choice> choice = choose_line(files, name);
  if (!choice) return banner;
  rewrite_counter(files, name, *choice);
  return choice->line + std::string(common::kCrLf) + banner;
}

}  // namespace drovik
