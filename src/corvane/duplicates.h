// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The duplicate pass over the sorted HL.KX: a line whose first seven
// characters (the call-sign field's first seven) repeat those of the line
// before it is dropped, so of several addresses of one call sign only the
// first in sorted order stays. The kept lines are held in memory for the
// enrichment pass.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/console.h"
#include "common/text_lines.h"

namespace corvane {

struct DuplicatePass {
  std::vector<std::string> kept;  // whole lines, in file order
  std::int64_t duplicate_count = 0;
  std::int64_t kept_count = 0;  // one less than the lines kept, as the summary shows it
};

// Reads the sorted lines of `sorted` to their end, shows each duplicate
// and returns what was kept. Throws ExecutionError when they cannot be
// read.
DuplicatePass remove_duplicates(common::Console& console, common::LineReader& sorted);

}  // namespace corvane
