// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// When a run fails, the messages it had not answered yet are kept: their raw
// bytes go to the end of a file named like the request file with the
// extension .ERR (QUERYX.IN gives QUERYX.ERR), before the request file is
// consumed. Nothing the BBS exported is lost.

#pragma once

#include <cstdint>
#include <string>

#include "common/file_system.h"
#include "drovik/message_reader.h"

namespace drovik {

// The name of the file that keeps the unanswered messages of `request_file`.
std::string unanswered_file_name(const std::string& request_file);

// Where the unanswered part of the request file begins: the whole file
// before the first header; the header line of the message being handled
// when its reply was not written; after that message's own "/EX" line when
// it was (the reader stood at `reader_position`). Nothing (the file's
// length) when the message has no "/EX" line left.
std::uint64_t unanswered_start(common::FileSystem& files, const std::string& request_file,
                               const RequestProgress& progress, std::uint64_t reader_position);

// Appends the unanswered bytes to the .ERR file, all or nothing; writes
// nothing when nothing is left. Throws ExecutionError when the copy fails.
void copy_unanswered_messages(common::FileSystem& files, const std::string& request_file,
                              const RequestProgress& progress, std::uint64_t reader_position);

// When no copy can be written (a full disk), the answered messages must
// still not be answered again: every byte of the request file before the
// unanswered part, except carriage returns and line feeds, is overwritten by
// a blank in place. The file keeps its length and its lines, so the
// overwrite needs no room on the disk, and a later run finds nothing but
// blank lines before the first unanswered message. Stopped half-way, it
// leaves only answered messages partly blanked. Throws ExecutionError.
void blank_answered_messages(common::FileSystem& files, const std::string& request_file,
                             const RequestProgress& progress, std::uint64_t reader_position);

}  // namespace drovik
