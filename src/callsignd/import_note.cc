// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The note is recorded in the import's database after its transaction, so
// a failure to note leaves the data in.

#include "callsignd/import_note.h"

#include <string>

#include "callsignd/dates.h"
#include "callsignd/service_log.h"

namespace callsignd {

void record_import_note(Database& db, Source source,
                        const std::function<Database::ImportRecord()>& files_of,
                        std::time_t imported_at, const ImportSummary& summary,
                        std::string_view command,
                        const std::function<void(std::string_view)>& error) noexcept {
  try {
    Database::ImportRecord note = files_of();
    note.imported_at = utc_text(imported_at);
    note.records_read = static_cast<std::int64_t>(summary.records_read);
    note.records_imported = static_cast<std::int64_t>(summary.imported);
    db.record_import(source, note);
  } catch (const std::exception& failure) {
    try {
      error("callsignd: the " + std::string(command) +
            " is in, but its note for the status is not: " + std::string(error_text(failure)) +
            "\n");
    } catch (...) {
      // A message that cannot even be made is dropped: the data are in.
    }
  }
}

}  // namespace callsignd
