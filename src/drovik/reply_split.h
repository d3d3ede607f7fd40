// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Keeps a growing search result within the sender's limits: stops it at the
// total size limit with a notice, cuts it into numbered parts of about
// split_size bytes, and moves it to the spool file past 10000 bytes.

#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "drovik/request.h"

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
  // Length of the text at which the next part break goes in: a sum of part
  // sizes, which a rules file may give with a fraction, so a real.
  double next_split_at = 0;
  std::uint64_t part_number = 1;
  SpoolState spool_state = SpoolState::kNothingSpooled;
  std::uint64_t spooled_bytes = 0;  // what the spool file holds, counted against the size limit
};

// Takes the text the splitter moves out of memory, `fresh` at the first
// move of a reply, and returns the bytes it added to the spool. The search
// binds it to the spool file; a search answered later keeps the texts in
// memory and writes them when its reply's turn comes.
using SpoolSink = std::function<std::uint64_t(std::string_view text, bool fresh)>;

// Called after each entry (with its CR LF) was added to `reply_text`:
// - past reply_size_limit, counting what was spooled, appends the
//   size-exceeded notice and sets spool_state to kSizeExceeded; the search
//   then stops and nothing else happens in this call;
// - at next_split_at or beyond, appends a part-break block (an empty line
//   first when `add_blank`) that ends one BBS message and opens the next
//   part;
// - past 10000 bytes, hands the text to `spool` (fresh at the first
//   spooling of a reply) and empties it.
// Returns the state after the entry. The break test looks only at the text
// held in memory, also after a spooling. What `spool` throws propagates;
// the run's clean-up removes the spool file.
SplitState split_reply_text(std::string_view bbs_call, const Request& request,
                            std::string& reply_text, bool add_blank, SplitState split,
                            const SpoolSink& spool);

}  // namespace drovik
