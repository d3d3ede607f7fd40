// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The importer of the postal-code gazetteer: tab-separated files of 12
// fields a line, one country each (US.txt, CA.txt), or the zip archives they
// are downloaded in. It gives each postal code its further place name, the
// county for a US ZIP code.

#pragma once

#include <string>
#include <vector>

#include "callsignd/database.h"
#include "callsignd/import_progress.h"

namespace callsignd {

// Replaces every further place name in `db` by those of `paths`, in one
// transaction: the postal code (field 2, upper-cased, blanks removed) gets
// the county field (field 6), trimmed and folded to ASCII in its own letter
// case; a postal code listed again (in any of the files) keeps its first
// line. Rows without a county name are skipped. Throws ImportError, before
// anything changes, when a file's first line is not a gazetteer row.
ImportSummary import_postal(Database& db, const std::vector<std::string>& paths,
                            ImportProgress& progress);

}  // namespace callsignd
