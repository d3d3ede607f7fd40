// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The reply file and the hold files, which the BBS imports: the one place
// replies are appended to them. A message reaches such a file whole or not
// at all, in one write, and a file that a killed run left with half a
// message at its end is mended before anything is added to it, so the BBS
// never imports a torn message nor one glued to the next.

#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "common/file_system.h"

namespace drovik {

// The line that ends every message of a reply file, with its line end.
inline constexpr std::string_view kMessageEnd = "/EX\r\n";

// The length of the part of `tail` that ends with a whole message: up to and
// including the last "/EX" CR LF line, or 0 when there is none. `tail` is the
// end of a file that starts `offset` bytes in, so that a "/EX" line at the
// very start of the file counts only when `offset` is 0.
std::size_t whole_messages_length(std::string_view tail, std::uint64_t offset);

// The file that keeps what was cut from `reply_file`: its name with the
// extension .CUT (QUERYX.OUT gives QUERYX.CUT, 900.OUT gives 900.CUT).
std::string cut_file_name(const std::string& reply_file);

class ReplyFiles {
 public:
  // Appends `messages` (whole messages, each ending in "/EX" CR LF) to
  // `name`, all or nothing, with as few writes as the system allows. The
  // first time a run appends to a file, a file that does not end with a
  // whole message is first cut back to its last one, and the cut bytes are
  // appended to cut_file_name(name) for the sysop. Throws ExecutionError
  // when the file cannot be mended or written; it is then left whole.
  void append(common::FileSystem& files, const std::string& name, std::string_view messages);

 private:
  void mend_once(common::FileSystem& files, const std::string& name);

  std::set<std::string> mended_;  // the files already checked in this run
};

}  // namespace drovik
