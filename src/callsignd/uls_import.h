// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The importer of the US amateur licence database: the downloaded zip, or
// its EN.dat, HD.dat and AM.dat, each told by its record type. Records are
// joined on the unique system identifier, never on the call sign, since a
// call sign keeps the records of its earlier holders.

#pragma once

#include <string>
#include <vector>

#include "callsignd/database.h"
#include "callsignd/dates.h"
#include "callsignd/import_progress.h"

namespace callsignd {

// Replaces the US stations in `db` by those of `paths` (one zip archive, or
// the three .dat files in any order), in one transaction. A licence is
// served when its HD status is A and its expiry day is not before `as_of`;
// among the served licences of one call sign the latest grant day wins, then
// the highest identifier; name and address come from that identifier's EN
// record (its licensee entity), the operator class and previous call sign
// from its AM record. Throws ImportError, before anything changes, when the
// files are not those three kinds; DatabaseError when writing fails (the
// database then keeps its earlier data).
ImportSummary import_uls(Database& db, const std::vector<std::string>& paths, Day as_of,
                         ImportProgress& progress);

// As import_uls, from the full file's zip archive with the daily change
// files' archives applied to it, oldest first: the rows of a unique system
// identifier that a change file has (of one record kind: HD, AM or EN)
// replace those of that identifier in the full file and the older change
// files, and the rules above then choose among the merged records. A
// change file may hold no rows of a kind. Throws ImportError, before
// anything changes, when an archive is not of the US licence database.
ImportSummary import_uls_with_changes(Database& db, const std::string& full_file,
                                      const std::vector<std::string>& change_files, Day as_of,
                                      ImportProgress& progress);

}  // namespace callsignd
