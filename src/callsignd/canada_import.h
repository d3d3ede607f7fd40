// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The importer of the Canadian amateur call sign list: the semicolon-
// delimited text (UTF-8, one header line, 18 fields), or the zip archive it
// is downloaded in. Canadian certificates do not expire, so every listed
// call sign is served.

#pragma once

#include <string>

#include "callsignd/database.h"
#include "callsignd/import_progress.h"

namespace callsignd {

// Replaces the Canadian stations in `db` by those of the list at `path`, in
// one transaction. Names and places are folded to ASCII; the postal code is
// served without its blank; a club's row is served with the club's name
// and, when it has one, the club's address (its person fields name the
// trustee). The first row of a call sign listed twice wins. Throws
// ImportError, before anything changes, when the file does not start with
// the list's header line.
ImportSummary import_canada(Database& db, const std::string& path, ImportProgress& progress);

}  // namespace callsignd
