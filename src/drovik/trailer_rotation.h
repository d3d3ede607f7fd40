// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// ROTATE.TRL: a counter line and a list of one-line messages, one of which
// goes above the banner in each reply, in turn, across runs.

#pragma once

#include <string>

#include "common/file_system.h"

namespace drovik {

// The trailer line of a reply: the next list line of data_dir +
// "ROTATE.TRL", CR LF and `banner`; the following line's number is written
// over the counter, padded with blanks to the counter line's old width.
// Gives `banner` alone when the file is missing, empty or holds only the
// counter line (a missing file is not created). When the new counter does
// not fit the old width or the file cannot be written, the line is used but
// the counter stays, so the same line comes up next time. Every failure is
// handled here.
std::string rotate_trailer(common::FileSystem& files, const std::string& data_dir,
                           const std::string& banner);

}  // namespace drovik
