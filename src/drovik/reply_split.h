// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Keeps a growing search result within the sender's limits: stops it at the
// total size limit with a notice, cuts it into numbered parts of about
// split_size bytes, and moves it to the spool file DAT.TMP past 10000 bytes.

#pragma once

#include <string>

#include "drovik/run_state.h"

namespace drovik {

inline constexpr const char* kSpoolName = "DAT.TMP";
inline constexpr double kSizeExceeded = 4;

struct SplitState {
  double next_split_at = 0;  // length of the text at which the next part break goes in
  double part_number = 1;
  double spool_state = 0;  // 0 nothing spooled, 1 spool file started, 4 limit exceeded
};

void split_reply_text(Platform& platform, RunState& state, std::string& reply_text,
                      double add_blank, SplitState& split);

}  // namespace drovik
