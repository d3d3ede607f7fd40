// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// DAT.TMP, the spool file of one long search reply: the early part of the
// result text moves there while the search goes on, the reply writer takes
// it back into the reply, and it is deleted once the reply is written. Its
// whole life is here; no other step opens it.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_system.h"

namespace drovik {

inline constexpr const char* kSpoolName = "DAT.TMP";

// Adds `text` and CR LF to the spool file; `fresh` starts a new one, as the
// first spooling of a reply does. Returns the bytes added. Throws
// ExecutionError when the file cannot be written.
std::uint64_t spool_text(common::FileSystem& files, std::string_view text, bool fresh);

// Appends the spool file's bytes to `out` without its final LF, so that the
// text which follows starts on the line the spooled text's last CR ended;
// a spool whose length is a multiple of 10000 bytes keeps its LF.
// Returns false, adding nothing, when there is no spool file. Throws
// ExecutionError when it cannot be read.
bool take_spooled_text(common::FileSystem& files, std::string& out);

// Deletes the spool file when there is one: after its reply was written, and
// on every way out of a run, so that a spool can never reach another reply.
// Throws ExecutionError when it cannot be deleted.
void remove_spool_file(common::FileSystem& files);

}  // namespace drovik
