// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The update's sources, its downloader (tried again after a transient
// failure, pausing as the process sleeps), its output on the standard
// descriptors, and the removal of a database it created for nothing.

#include "callsignd/update_command.h"

#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>

#include "callsignd/command_support.h"
#include "callsignd/database.h"
#include "callsignd/dates.h"
#include "callsignd/downloader.h"
#include "callsignd/service_log.h"
#include "callsignd/temporary_download.h"
#include "callsignd/update.h"
#include "callsignd/update_sources.h"

namespace callsignd {
namespace {

// The update's sources: --source-dir, else the settings file's or the
// public addresses; the settings file's ca-file either way.
UpdateSources update_sources_of(const CommandLine& line, const common::Environment& env) {
  UpdateSources sources =
      read_settings(line.system ? std::string(kSystemSettingsPath) : default_settings_path(env));
  if (!line.source_dir) return sources;
  UpdateSources folder = sources_in(*line.source_dir);
  folder.ca_file = sources.ca_file;
  return folder;
}

void sleep_for(std::chrono::seconds pause) { ::sleep(static_cast<unsigned>(pause.count())); }

// What an update of the database came to: whether every source is up to
// date, and whether the database holds a fetched file of any source.
struct UpdateResult {
  bool ok = false;
  bool any_data = false;
};

// Updates every source of the database, which is closed again before this
// returns.
UpdateResult update_database(const CommandLine& line, const UpdateSources& sources,
                             const common::Environment& env) {
  Database db(line.db, Database::Mode::kCreate);
  db.allow_shrinking(line.force);
  remove_downloads_on_signals();
  remove_leftover_downloads(line.db);
  const std::unique_ptr<Downloader> downloader = make_downloader(ca_file_for(sources, env));
  RetryingDownloader retrying(*downloader, sleep_for);
  const UpdateOutput output{[](std::string_view text) { write_out(STDOUT_FILENO, text); },
                            [](std::string_view text) { write_out(STDERR_FILENO, text); },
                            ::isatty(STDERR_FILENO) == 1};
  UpdateResult result;
  result.ok = update_sources(
      db, retrying, sources, today(), [] { return std::time(nullptr); }, output);
  result.any_data = db.download_record("l_amat.zip") || db.download_record("amateur_delim.zip") ||
                    db.download_record("US.zip");
  return result;
}

}  // namespace

int run_update(const CommandLine& line, const common::Environment& env) {
  const NewDatabaseFiles created(line.db);
  try {
    const UpdateSources sources = update_sources_of(line, env);
    const UpdateResult result = update_database(line, sources, env);
    if (!result.any_data) created.remove_if_new();
    return result.ok ? kExitOk : kExitFailure;
  } catch (const std::exception& error) {
    created.remove_if_new();
    log_line(error_text(error), "; the database is unchanged");
    return kExitFailure;
  }
}

}  // namespace callsignd
