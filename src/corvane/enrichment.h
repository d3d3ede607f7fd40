// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The enrichment pass, which turns each kept line into a lookup record with
// the station's place data from the callsign service, and the closing
// summary of a build.

#pragma once

#include <string>
#include <vector>

#include "corvane/builder_platform.h"
#include "corvane/duplicates.h"
#include "corvane/output_file.h"

namespace corvane {

// The call-sign field of a kept line: the line up to and including its
// first ".", padded or cut to 12 columns; 12 blanks for a line without ".".
std::string call_field_of(const std::string& line);

// How many call signs the enrichment pass asks of the service at a time.
inline constexpr std::size_t kLookupWindow = 64;

// Writes one record a kept line to `output` and the screen: the line, its
// place section when the service has place data (asked only for call signs
// beginning with an upper-case A, K, W, N or V) and `build_date`. The call
// signs are asked `depth` at a time (PlacePipeline), and the records are
// written in order up to the first whose place data the service did not
// give, where the failing service is reported.
void enrich_records(Platform& platform, const std::vector<std::string>& kept,
                    const std::string& build_date, OutputFile& output,
                    std::size_t depth = kLookupWindow);

// The summary of the counts and the output name; then the sorted batches
// are deleted (HL.KX stays).
void show_summary(Platform& platform, const DuplicatePass& pass, const std::string& output_name);

}  // namespace corvane
