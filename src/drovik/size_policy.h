// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// TESSEL.CFG: the sysop's rules that size replies by the sender's
// hierarchical address. The first matching rule sets the part size and may
// hold the sender's replies; a "*" factor scales the total size limit.

#pragma once

#include <string_view>

#include "common/file_system.h"
#include "drovik/config.h"
#include "drovik/size_rules.h"

namespace drovik {

// What the size policy allows one sender.
// The sizes are reals: they come from the numbers of DROVIK.CFG and
// TESSEL.CFG, which may have fractions, and a factor scales the limit.
struct SizeLimits {
  double reply_size_limit = 0;  // most a reply may hold in total, never below 500
  double split_size = 0;        // size of the parts a long reply is split into
  bool hold_reply = false;      // replies go to the hold file split_size + ".OUT"
};

// The limits of the sender whose return address is `return_address`, from
// the first rule of TESSEL.CFG (current directory) that matches it. Without
// a rules file, or without a match, the part size is default_split_size and
// the sender is not held; the limit is base_size_limit, scaled by the "*"
// factor of the line the scan stopped at, and never below 500. A rules file
// that cannot be read throws.
SizeLimits apply_size_policy(common::FileSystem& files, const Config& config,
                             std::string_view return_address);

}  // namespace drovik
