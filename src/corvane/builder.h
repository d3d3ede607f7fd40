// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// One run of the lookup-file builder: the sort test, the introduction and
// menu, the distribution of HLOOKUP.KX into six batches, their sort and
// merge into HL.KX, the duplicate and enrichment passes that write the new
// lookup file, and the summary. Every failure ends in the error routing.

#pragma once

#include <string>
#include <vector>

#include "corvane/builder_platform.h"

namespace corvane {

// Runs the builder with the program's arguments (without the program name)
// and returns the exit status. "--help" and "--version", alone, print and
// touch no file; any other argument, or any argument beside them, is a
// usage error (status 2) told on standard error, and touches no file.
int run_builder(Platform& platform, const std::vector<std::string>& args);

}  // namespace corvane
