// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The system's sort filter, run through the shell on the batch files, and
// the concatenation of the sorted batches into HL.KX. The sort orders bytes
// (LC_ALL=C), so lines that begin alike stand together, which the
// duplicate pass relies on. Every failure of the filter counts: a batch
// that was not sorted must never pass as an empty but finished lookup file.

#pragma once

#include <string>

#include "corvane/builder_platform.h"

namespace corvane {

// The command that sorts batch file `input` into `output`, for the shell:
// "sort < 'input' > 'output'", the names as the system knows them.
std::string sort_command(common::FileSystem& files, const std::string& input,
                         const std::string& output);

// Sorts a one-line 1A.TMP into 1.TMP and deletes 1.TMP; clears the screen
// before and after the deletion. False when the shell found no sort filter
// to run (exit status 127 or 126). Throws ExecutionError when 1A.TMP cannot
// be written, and 57 when the filter ran and failed (its output could not
// be written on a full disk, say) or left no 1.TMP: that is no missing
// filter, and must not be reported as one.
bool test_sort_filter(Platform& platform);

// Sorts batch 1 to 6, each after a line with its label and size. Throws
// ExecutionError 57 when the filter fails on a batch. Batches of any size
// are sorted.
void sort_batches(Platform& platform);

// Deletes the batch files, then writes 1.TMP to 6.TMP, in order, into
// HL.KX. Throws ExecutionError when a sorted batch is missing or HL.KX
// cannot be written.
void merge_batches(Platform& platform);

}  // namespace corvane
