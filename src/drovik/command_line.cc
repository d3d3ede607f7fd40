// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/command_line.h"

#include "common/byte_text.h"

namespace drovik {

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
