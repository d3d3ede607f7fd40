// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The command line: `serve [--id N] [--db FILE] [--foreground]`,
// `import uls|canada|postal FILE... [--db FILE] [--as-of YYYY-MM-DD] [--force]`,
// `query CALL [--db FILE]`, `status [--db FILE]`,
// `update [--db FILE] [--source-dir URL-OR-DIR] [--force]`, `--help` and `--version`,
// each command with `--system` for the machine's service, and the
// database's default place: under the user's XDG data directory, or, for
// the machine's service, under /var/lib.

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/environment.h"

namespace callsignd {

enum class Command { kNone, kServe, kImport, kQuery, kStatus, kUpdate };

struct CommandLine {
  Command command = Command::kNone;
  std::string db;  // --db, or the default path
  // --system: the machine's service, its socket, database and settings
  bool system = false;
  // serve
  std::optional<std::string> id;  // --id as given, read as SAMAPI is
  bool foreground = false;
  // import
  std::string kind;  // uls, canada or postal
  std::vector<std::string> files;
  std::optional<std::string> as_of;
  // import and update: take data that would leave a source with no
  // station, or with fewer than half of those it serves now
  bool force = false;
  // query
  std::string call_sign;
  // update: every file in this folder (a URL or a directory) in place of
  // the configured addresses
  std::optional<std::string> source_dir;
  // Set when the command line ends the program at once (help, version, a
  // usage error): the exit status and what to print on standard output
  // and standard error.
  std::optional<int> exit_code;
  std::string output;
  std::string error;
};

// Exit statuses of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitUnknownCallSign = 3;

// The machine's service: its database (in systemd's StateDirectory) and
// its update settings (in its ConfigurationDirectory).
inline constexpr const char* kSystemDatabasePath = "/var/lib/callsign-service/callsigns.db";
inline constexpr const char* kSystemSettingsPath = "/etc/callsign-service/update.conf";

CommandLine parse_command_line(int argc, const char* const* argv, const common::Environment& env);

// $XDG_DATA_HOME/callsign-service/callsigns.db, with ~/.local/share in place
// of XDG_DATA_HOME when that is unset or empty (HOME from the environment).
std::string default_database_path(const common::Environment& env);

}  // namespace callsignd
