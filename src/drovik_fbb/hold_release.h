// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// drovik-fbb --release NNN: the sysop sends the replies held in hold file
// NNN.OUT on into FBB's import file, whole messages only, in one write. A
// torn rest (a reply a killed run left half-written) goes to NNN.CUT, as
// the replies of a normal run do; the hold file is removed only once its
// replies are in the import file. It holds the BBS directory's lock, so no
// run of the request server adds to the hold file meanwhile.

#pragma once

#include <string>

#include "drovik_fbb/fbb_server.h"

namespace drovik_fbb {

// Exit status: 0 released (or nothing held), 1 not released, 2 `which`
// names no hold file.
int release_held_replies(ServerPlatform& platform, const std::string& which);

}  // namespace drovik_fbb
