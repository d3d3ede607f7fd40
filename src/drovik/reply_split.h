// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Keeps a growing search result within the sender's limits: stops it at the
// total size limit with a notice, cuts it into numbered parts of about
// split_size bytes, and moves it to the spool file past 10000 bytes.

#pragma once

#include <string>

#include "common/file_system.h"
#include "drovik/request.h"
#include "drovik/run_state.h"

namespace drovik {

// How far a reply has gone into the spool file.
enum class SpoolState {
  kNothingSpooled,  // the whole text is in memory
  kSpooling,        // the spool file holds the text's beginning
  kSizeExceeded,    // the size limit stopped the reply; the search ends
};

// What the search keeps between calls for one reply. It starts with
// next_split_at at the request's split_size.
struct SplitState {
  double next_split_at = 0;  // length of the text at which the next part break goes in
  double part_number = 1;
  SpoolState spool_state = SpoolState::kNothingSpooled;
  double spooled_bytes = 0;  // what the spool file holds, counted against the size limit
};

// Called after each entry (with its CR LF) was added to `reply_text`:
// - past reply_size_limit, counting what was spooled, appends the
//   size-exceeded notice and sets spool_state to kSizeExceeded; the search
//   then stops and nothing else happens in this call;
// - at next_split_at or beyond, appends a part-break block (an empty line
//   first when `add_blank`) that ends one BBS message and opens the next
//   part;
// - past 10000 bytes, moves the text and a CR LF to the spool file (a fresh
//   file at the first spooling of a reply) and empties it.
// The break test looks only at the text held in memory, also after a
// spooling. A spool file that cannot be written throws; the run's clean-up
// removes it.
void split_reply_text(common::FileSystem& files, RunState& state, const Request& request,
                      std::string& reply_text, bool add_blank, SplitState& split);

}  // namespace drovik
