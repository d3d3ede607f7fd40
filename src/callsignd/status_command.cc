// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// A source imported before the notes were kept still shows what it
// serves, and says that its date is not known.

#include "callsignd/status_command.h"

#include <unistd.h>

#include <optional>
#include <string_view>

#include "callsignd/command_support.h"
#include "callsignd/import_progress.h"
#include "callsignd/service_log.h"

namespace callsignd {

// Builds the whole text before writing any of it, so a query that throws partway leaves standard
// output empty; the error goes to the log on standard error and becomes the exit status. The text
// comes from one pass over a fixed table of sources, joining each one's import note to its present
// count.
int run_status(const CommandLine& line) {
  try {
    Database db(line.db, Database::Mode::kReadOnly);
    write_out(STDOUT_FILENO, describe_sources(db));
    return kExitOk;
  } catch (const std::exception& error) {
    log_line(error_text(error));
    return kExitFailure;
  }
}

std::string describe_sources(Database& db) {
  const struct {
    Source source;
    const char* name;
    const char* held;
  } sources[] = {
      {Source::kUls, "uls", "stations"},
      {Source::kCanada, "canada", "stations"},
      {Source::kPostal, "postal", "postal codes"},
  };
  std::string text;
  for (const auto& s : sources) {
    const std::string held = group_digits(static_cast<std::uint64_t>(db.count(s.source)));
    // Pads the name to eight columns: uls gets 5 spaces, canada and postal 2 each. A name longer
    // than 8 would wrap the unsigned subtraction and make std::string throw.
    text += std::string(s.name) + std::string(8 - std::string_view(s.name).size(), ' ');
    const std::optional<Database::ImportRecord> last = db.last_import(s.source);
    if (last) {
      text += "imported " + last->imported_at + " from " + last->files + " of " + last->files_date +
              ": " + group_digits(static_cast<std::uint64_t>(last->records_read)) + " read, " +
              group_digits(static_cast<std::uint64_t>(last->records_imported)) + " imported; ";
    } else if (db.count(s.source) == 0) {
      // Without a note the count decides: no rows reads as never imported, any rows as an import
      // that left no note.
      text += "never imported; ";
    } else {
      text += "imported before its date was kept; ";
    }
    text += held + " " + s.held + " served\n";
  }
  return text;
}

}  // namespace callsignd
