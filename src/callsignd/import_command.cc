// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The import of the kind the command line names, then the status's note of
// it: the files' names and the date of the newest of them.

#include "callsignd/import_command.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "callsignd/canada_import.h"
#include "callsignd/command_support.h"
#include "callsignd/database.h"
#include "callsignd/dates.h"
#include "callsignd/import_note.h"
#include "callsignd/import_progress.h"
#include "callsignd/postal_import.h"
#include "callsignd/service_log.h"
#include "callsignd/temporary_download.h"
#include "callsignd/uls_import.h"

namespace callsignd {
namespace {

ImportSummary import_kind(Database& db, const CommandLine& line, ImportProgress& progress) {
  if (line.kind == "uls") {
    const Day as_of = line.as_of ? *parse_iso_date(*line.as_of) : today();
    return import_uls(db, line.files, as_of, progress);
  }
  if (line.kind == "canada") return import_canada(db, line.files[0], progress);
  return import_postal(db, line.files, progress);
}

Source source_of(std::string_view kind) {
  if (kind == "uls") return Source::kUls;
  if (kind == "canada") return Source::kCanada;
  return Source::kPostal;
}

// The note's files: their names without the folders, and the date the
// newest of them was last changed ("?" when none can be asked).
Database::ImportRecord files_note(const std::vector<std::string>& files) {
  Database::ImportRecord record;
  std::time_t newest = 0;
  for (const std::string& file : files) {
    if (!record.files.empty()) record.files += ' ';
    record.files += std::filesystem::path(file).filename().string();
    struct stat st;
    if (::stat(file.c_str(), &st) == 0 && st.st_mtime > newest) newest = st.st_mtime;
  }
  record.files_date = newest == 0 ? "?" : utc_text(newest);
  return record;
}

}  // namespace

int run_import(const CommandLine& line) {
  // SQLite's count of the memory it holds, which nothing here reads, takes
  // a lock at every allocation of every row; set before SQLite starts.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  const NewDatabaseFiles created(line.db);
  try {
    Database db(line.db, Database::Mode::kCreate);
    remove_leftover_downloads(line.db);
    db.allow_shrinking(line.force);
    ImportProgress progress(::isatty(STDERR_FILENO) == 1,
                            [](std::string_view text) { write_out(STDERR_FILENO, text); });
    const ImportSummary summary = import_kind(db, line, progress);
    write_out(STDOUT_FILENO, format_summary(line.kind, summary));
    record_import_note(
        db, source_of(line.kind), [&] { return files_note(line.files); }, std::time(nullptr),
        summary, "import", [](std::string_view text) { write_out(STDERR_FILENO, text); });
    return kExitOk;
  } catch (const std::exception& error) {
    created.remove_if_new();
    log_line(error_text(error), "; the database is unchanged");
    return kExitFailure;
  }
}

}  // namespace callsignd
