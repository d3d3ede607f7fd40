// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/command_line.h"

#include "common/byte_text.h"

namespace drovik {

std::optional<std::string> usage_error(const std::vector<std::string>& args) {
  constexpr std::string_view kOptions[] = {"--help", "--version", "--check", "--stats"};
  for (const std::string& arg : args) {
    if (!arg.starts_with('-')) {
      // From the "/" on the arguments are the stem, whatever they hold.
      if (arg.find('/') != std::string::npos) break;
      continue;
    }
    bool known = false;
    for (const std::string_view option : kOptions) known = known || arg == option;
    if (!known) return "drovik: " + arg + " is not an option; see drovik --help";
    if (args.size() != 1) return "drovik: " + arg + " takes no other argument; see drovik --help";
  }
  return std::nullopt;
}

std::string command_tail(const std::vector<std::string>& args) {
  std::string tail;
  for (const std::string& arg : args) {
    if (&arg != &args.front()) tail += ' ';
    tail += arg;
  }
  return common::to_upper_ascii(common::trim_leading_blanks(tail));
}

FileNames apply_command_line(common::FileSystem& files, std::string_view tail) {
  FileNames names{"QUERYX.IN", "QUERYX.OUT"};
  const std::size_t slash = tail.find('/');
  if (slash != std::string_view::npos) {
    // The byte after the "/" is skipped whatever it is: "/ ALT" names ALT.
    const std::string stem(slash + 2 <= tail.size() ? tail.substr(slash + 2) : std::string_view());
    names.request_file = stem + ".IN";
    names.reply_file = stem + ".OUT";
  }
  if (names.request_file.size() > 3 && !files.exists(names.request_file)) {
    names.request_file.resize(names.request_file.size() - 3);
  }
  return names;
}

}  // namespace drovik
