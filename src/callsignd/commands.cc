// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// serve, import and query. serve without --foreground (and not started by
// socket activation) puts itself in the background and returns once the
// background process accepts calls, so a script can use it at once.

#include "callsignd/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <ctime>
#include <filesystem>

#include "callsignd/canada_import.h"
#include "callsignd/database.h"
#include "callsignd/dates.h"
#include "callsignd/import_progress.h"
#include "callsignd/input_files.h"
#include "callsignd/postal_import.h"
#include "callsignd/server.h"
#include "callsignd/service_log.h"
#include "callsignd/temporary_download.h"
#include "callsignd/uls_import.h"
#include "callsignd/update.h"
#include "common/byte_text.h"
#include "common/callsign_client.h"
#include "common/descriptor_io.h"
#include "common/numbers.h"
#include "common/service_reply.h"

namespace callsignd {
namespace {

// Output that cannot be written is dropped: a closed standard output must
// not change the exit status.
void write_out(int fd, std::string_view text) { (void)common::write_all(fd, text); }

// --id is read as SAMAPI is, and stands for it.
std::uint8_t service_id(const CommandLine& line, const common::Environment& env) {
  return line.id ? common::service_id_from_text(*line.id) : common::read_service_id(env);
}

// Runs the service; `ready` is called once it accepts calls. A service
// that fails removes its socket as one that stops does.
int serve(const CommandLine& line, const common::Environment& env,
          const std::function<void()>& ready) {
  const std::uint8_t id = service_id(line, env);
  Database db(line.db, Database::Mode::kReadOnly);
  const int stop_fd = stop_signal_fd();
  Listener listener;
  try {
    std::optional<Listener> passed = activated_listener(env);
    if (passed) {
      listener = *passed;
    } else if (line.system) {
      listener = listen_on(common::system_socket_path(env, id), env, id, Sharing::kGroup);
    } else {
      listener = listen_on(common::service_socket_path(env, id), env, id);
    }
    const Callers callers{env.user_id(), socket_group(listener.path)};
    log_line("listening on ", listener.path);
    ready();
    Server(listener.fd, id, db, callers).run(stop_fd);
  } catch (...) {
    close_listener(listener);
    ::close(stop_fd);
    throw;
  }
  close_listener(listener);
  ::close(stop_fd);
  log_line("stopped");
  return kExitOk;
}

// Whatever ends the service early (at start-up or in the loop) is logged
// in one line and gives kExitFailure.
int serve_logged(const CommandLine& line, const common::Environment& env,
                 const std::function<void()>& ready) {
  try {
    return serve(line, env, ready);
  } catch (const std::exception& error) {
    log_line(error_text(error));
    return kExitFailure;
  }
}

// Forks; the parent waits until the child accepts calls (status 0) or
// fails (status 1). The child leaves the session and standard input.
int serve_in_background(const CommandLine& line, const common::Environment& env) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return kExitFailure;
  const pid_t child = ::fork();
  if (child < 0) return kExitFailure;
  if (child > 0) {
    ::close(pipe_fds[1]);
    char ready = 0;
    const bool ok = ::read(pipe_fds[0], &ready, 1) == 1;
    return ok ? kExitOk : kExitFailure;
  }
  ::close(pipe_fds[0]);
  ::setsid();
  const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
  const int status = serve_logged(line, env, [&] {
    log_line("running in the background as process ", common::format_integer(::getpid()));
    write_out(pipe_fds[1], "r");
    ::close(pipe_fds[1]);
  });
  std::_Exit(status);
}

int run_serve(const CommandLine& line, const common::Environment& env) {
  const bool activated = env.get("LISTEN_FDS").has_value();
  if (line.foreground || activated) return serve_logged(line, env, [] {});
  return serve_in_background(line, env);
}

ImportSummary import_kind(Database& db, const CommandLine& line, ImportProgress& progress) {
  if (line.kind == "uls") {
    const Day as_of = line.as_of ? *parse_iso_date(*line.as_of) : today();
    return import_uls(db, line.files, as_of, progress);
  }
  if (line.kind == "canada") return import_canada(db, line.files[0], progress);
  return import_postal(db, line.files, progress);
}

bool file_exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A transient download failure (no connection, a cut transfer, a server
// error) is tried again twice, after 3 and then 6 seconds.
constexpr int kUpdateAttempts = 3;
constexpr int kUpdateRetryPause = 3;

// The import runs in one transaction, so a failed import leaves an existing
// database as it was; a database it created is removed again with its
// SQLite logs, so a refused file leaves no trace. Their names are made
// before the import, so that removing them needs no memory.
Source source_of(std::string_view kind) {
  if (kind == "uls") return Source::kUls;
  if (kind == "canada") return Source::kCanada;
  return Source::kPostal;
}

// Notes the import for the status, once its data are in. A failure here
// costs only the note: the data stay imported.
void note_import(Database& db, const CommandLine& line, const ImportSummary& summary) noexcept {
  try {
    Database::ImportRecord record;
    record.imported_at = utc_text(std::time(nullptr));
    std::time_t newest = 0;
    for (const std::string& file : line.files) {
      if (!record.files.empty()) record.files += ' ';
      record.files += std::filesystem::path(file).filename().string();
      struct stat st;
      if (::stat(file.c_str(), &st) == 0 && st.st_mtime > newest) newest = st.st_mtime;
    }
    record.files_date = newest == 0 ? "?" : utc_text(newest);
    record.records_read = static_cast<std::int64_t>(summary.records_read);
    record.records_imported = static_cast<std::int64_t>(summary.imported);
    db.record_import(source_of(line.kind), record);
  } catch (const std::exception& error) {
    log_line("the import is in, but its note for the status is not: ", error_text(error));
  }
}

int run_import(const CommandLine& line) {
  const bool existed = file_exists(line.db);
  const std::array<std::string, 3> created = {line.db, line.db + "-wal", line.db + "-shm"};
  try {
    Database db(line.db, Database::Mode::kCreate);
    remove_leftover_downloads(line.db);
    db.allow_shrinking(line.force);
    ImportProgress progress(::isatty(STDERR_FILENO) == 1,
                            [](std::string_view text) { write_out(STDERR_FILENO, text); });
    const ImportSummary summary = import_kind(db, line, progress);
    write_out(STDOUT_FILENO, format_summary(line.kind, summary));
    note_import(db, line, summary);
    return kExitOk;
  } catch (const std::exception& error) {
    if (!existed) {
      for (const std::string& file : created) ::unlink(file.c_str());
    }
    log_line(error_text(error), "; the database is unchanged");
    return kExitFailure;
  }
}

// The further place name as the builder takes it from the postal-code
// reply: after the status byte 00h and three more bytes, up to the
// terminator.
std::string further_place_name(Database& db, const std::string& postal_code) {
  if (postal_code.size() < 5) return {};
  const std::string reply =
      postal_code_reply(db.find_place_name(postal_code.substr(0, 5)), common::kPostalCodeReplySize);
  if (reply[0] != common::kPlaceNameFollows) return {};
  return common::reply_field(reply, common::kPlaceNameWindow);
}

int run_query(const CommandLine& line) {
  try {
    Database db(line.db, Database::Mode::kReadOnly);
    const auto text = describe_call_sign(db, line.call_sign);
    if (!text) {
      write_out(STDOUT_FILENO, common::to_upper_ascii(line.call_sign) + ": not in the database\n");
      return kExitUnknownCallSign;
    }
    write_out(STDOUT_FILENO, *text);
    return kExitOk;
  } catch (const std::exception& error) {
    log_line(error_text(error));
    return kExitFailure;
  }
}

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

// Each source commits on its own, so a database the update created stays
// once one source is in; it is removed when none is.
int run_update(const CommandLine& line, const common::Environment& env) {
  const bool existed = file_exists(line.db);
  const std::array<std::string, 3> created = {line.db, line.db + "-wal", line.db + "-shm"};
  try {
    const UpdateSources sources = update_sources_of(line, env);
    bool ok = false;
    bool any_data = true;
    {
      Database db(line.db, Database::Mode::kCreate);
      db.allow_shrinking(line.force);
      remove_downloads_on_signals();
      remove_leftover_downloads(line.db);
      const std::unique_ptr<Downloader> downloader = make_downloader(ca_file_for(sources, env));
      RetryingDownloader retrying(*downloader, kUpdateAttempts, [](int failed_attempt) {
        ::sleep(static_cast<unsigned>(kUpdateRetryPause * failed_attempt));
      });
      const UpdateOutput output{[](std::string_view text) { write_out(STDOUT_FILENO, text); },
                                [](std::string_view text) { write_out(STDERR_FILENO, text); },
                                ::isatty(STDERR_FILENO) == 1};
      ok = update_sources(
          db, retrying, sources, today(), [] { return std::time(nullptr); }, output);
      any_data = db.download_record("l_amat.zip") || db.download_record("amateur_delim.zip") ||
                 db.download_record("US.zip");
    }
    if (!existed && !any_data) {
      for (const std::string& file : created) ::unlink(file.c_str());
    }
    return ok ? kExitOk : kExitFailure;
  } catch (const std::exception& error) {
    if (!existed) {
      for (const std::string& file : created) ::unlink(file.c_str());
    }
    log_line(error_text(error), "; the database is unchanged");
    return kExitFailure;
  }
}

}  // namespace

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
    text += std::string(s.name) + std::string(8 - std::string_view(s.name).size(), ' ');
    const std::optional<Database::ImportRecord> last = db.last_import(s.source);
    if (last) {
      text += "imported " + last->imported_at + " from " + last->files + " of " + last->files_date +
              ": " + group_digits(static_cast<std::uint64_t>(last->records_read)) + " read, " +
              group_digits(static_cast<std::uint64_t>(last->records_imported)) + " imported; ";
    } else if (db.count(s.source) == 0) {
      text += "never imported; ";
    } else {
      text += "imported before its date was kept; ";
    }
    text += held + " " + s.held + " served\n";
  }
  return text;
}

std::optional<std::string> describe_call_sign(Database& db, std::string_view call_sign) {
  const std::string call = common::to_upper_ascii(call_sign);
  const std::optional<Station> station = db.find_station(call);
  if (!station) return std::nullopt;
  // The clients upper-case the reply before they read its windows.
  const std::string reply =
      common::to_upper_ascii(call_sign_reply(station, common::kCallSignReplySize));
  const std::string postal = common::reply_field(reply, common::postal_code_window(call));
  std::string text;
  const auto row = [&text](std::string_view label, const std::string& value) {
    text += std::string(label) + std::string(15 - label.size(), ' ') + value + "\n";
  };
  row("call sign", common::reply_field(reply, common::kCallSignWindow));
  row("country", common::reply_field(reply, common::kCountryWindow));
  row("class", common::reply_field(reply, common::kLicenceClassWindow));
  row("name", common::reply_field(reply, common::kFullNameWindow));
  row("first name", common::reply_field(reply, common::kFirstNameWindow));
  row("surname", common::reply_field(reply, common::kSurnameWindow));
  row("street", common::reply_field(reply, common::kStreetWindow));
  row("city", common::reply_field(reply, common::kCityWindow));
  row("state", common::reply_field(reply, common::kStateWindow));
  row("postal code", postal);
  if (call[0] != 'V') row("further place", further_place_name(db, postal));
  row("expires", common::reply_field(reply, common::kExpiresWindow));
  row("previous call", common::reply_field(reply, common::kPreviousCallSignWindow));
  return text;
}

int run_command(const CommandLine& line, const common::Environment& env) {
  // What the machine's commands make (the database, its logs, the
  // downloads) stays readable and writable for the service's group, whoever
  // of it runs them.
  if (line.system) ::umask(0007);
  switch (line.command) {
    case Command::kServe:
      return run_serve(line, env);
    case Command::kImport:
      return run_import(line);
    case Command::kQuery:
      return run_query(line);
    case Command::kStatus:
      return run_status(line);
    case Command::kUpdate:
      return run_update(line, env);
    case Command::kNone:
      break;
  }
  return kExitUsage;
}

}  // namespace callsignd
