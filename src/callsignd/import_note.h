// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The status's note of an import: when it ran, from which files of which
// date, and its counts, which `callsignd status` shows for the last import
// of each source. `callsignd import` and the update write it alike, once
// the import's data are in.

#pragma once

#include <ctime>
#include <functional>
#include <string_view>

#include "callsignd/database.h"
#include "callsignd/import_progress.h"

namespace callsignd {

// Records for `source` the note `files_of()` gives (its files and their
// date), completed with `imported_at` and the counts of `summary`. A
// failure here, in `files_of` as well, costs only the note, the data stay
// imported: `error` is told in one line, "callsignd: the COMMAND is in, but
// its note for the status is not: WHY".
void record_import_note(Database& db, Source source,
                        const std::function<Database::ImportRecord()>& files_of,
                        std::time_t imported_at, const ImportSummary& summary,
                        std::string_view command,
                        const std::function<void(std::string_view)>& error) noexcept;

}  // namespace callsignd
