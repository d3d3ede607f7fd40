// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The replies' way into the BBS: the whole messages of the reply file are
// appended to FBB's import file in one write, so that FBB never reads half
// a message (it would merge the next one into it, or drop it). Bytes after
// the last "/EX" line, a reply torn by a killed run, are kept aside.

#pragma once

#include <cstdint>
#include <string>

#include "common/file_system.h"
#include "drovik_fbb/server_log.h"
#include "drovik_fbb/sysop_notice.h"

namespace drovik_fbb {

struct ImportCount {
  int messages = 0;             // messages appended to the import file
  std::uint64_t bytes = 0;      // their bytes
  std::uint64_t cut_bytes = 0;  // bytes of a torn last message, kept in the cut file
};

// Appends the whole messages of `reply_file` to `import_file`, appends any
// bytes after its last "/EX" line to `cut_file`, then removes `reply_file`.
// Nothing happens when `reply_file` is missing or empty. On a failure
// (ExecutionError) the import file is as it was and the reply file is kept
// (its torn rest may then be in the cut file already).
ImportCount import_replies(common::FileSystem& files, const std::string& reply_file,
                           const std::string& import_file, const std::string& cut_file);

// Appends one message, composed whole, to the import file.
void import_message(common::FileSystem& files, const std::string& import_file,
                    const std::string& message);

// Sends `notice` to the sysop through the import file and says in `log`,
// each line led by `log_prefix`, whether it went. Never throws for a
// failed write: telling the sysop is never what fails a run.
void tell_sysop(common::FileSystem& files, const std::string& import_file, const Notice& notice,
                ServerLog& log, std::string_view log_prefix = "");

}  // namespace drovik_fbb
