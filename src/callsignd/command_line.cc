// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The command line through CLI11, which prints nothing itself here: its
// help, version and error texts are collected, so that main decides where
// they go and the parser tests as a function.

#include "callsignd/command_line.h"

#include <CLI/CLI.hpp>
#include <sstream>

#include "callsignd/dates.h"
#include "common/version.h"

namespace callsignd {
namespace {

// Turns the arguments into a CommandLine without printing or ending the program. The options are
// bound by reference to the CommandLine and to this struct, so parsing writes straight into both,
// and both must stay in place until it ends. The subcommand pointers belong to `app` and are asked
// afterwards which command was given. The database path is settled next, and the checks that need
// the finished values come last. A caller looks at exit_code first: when it is set, the run is
// over and the other fields may be unfilled.
struct Parser {
  CLI::App app{"callsignd: the callsign database service of the BBS directory programs",
               "callsignd"};
  CLI::App* serve = nullptr;
  CLI::App* import = nullptr;
  CLI::App* query = nullptr;
  CLI::App* status = nullptr;
  CLI::App* update = nullptr;
  std::string db;
};

// Every subcommand binds the same two variables, which cannot clash because define() requires
// exactly one subcommand.
void add_db_option(CLI::App& command, std::string& db, bool& system) {
  command.add_option("--db", db,
                     "the database file (default "
                     "$XDG_DATA_HOME/callsign-service/callsigns.db, with --system " +
                         std::string(kSystemDatabasePath) + ")");
  command.add_flag("--system", system, "the machine's service: its database, socket and settings");
}

// Added to import and update alone, so "serve --force" is an unknown option and a usage error.
void add_force_flag(CLI::App& command, bool& force) {
  command.add_flag("--force", force,
                   "import even data that leave a source with no station, or with fewer than "
                   "half of those served now");
}

void define(Parser& p, CommandLine& line) {
  p.app.set_version_flag("--version", std::string("callsignd ") + common::kVersion);
  p.app.require_subcommand(1);
  p.serve = p.app.add_subcommand("serve", "answer the callsign service's socket");
  p.serve->add_option("--id", line.id,
                      "the service identifier, read as SAMAPI is (default: from SAMAPI)");
  p.serve->add_flag("--foreground", line.foreground, "stay in the foreground");
  add_db_option(*p.serve, p.db, line.system);
  p.import = p.app.add_subcommand("import", "import a public data file into the database");
  p.import->add_option("kind", line.kind, "uls, canada or postal")
      ->required()
      ->check(CLI::IsMember({"uls", "canada", "postal"}));
  p.import->add_option("files", line.files, "the downloaded file(s)")->required();
  // Taken as plain text here; check_values later decides whether it is a day.
  p.import->add_option("--as-of", line.as_of,
                       "the day (YYYY-MM-DD) licences must not have expired before "
                       "(default: today)");
  add_force_flag(*p.import, line.force);
  add_db_option(*p.import, p.db, line.system);
  p.query = p.app.add_subcommand("query", "show what a client would see for a call sign");
  p.query->add_option("call", line.call_sign, "the call sign")->required();
  add_db_option(*p.query, p.db, line.system);
  p.status = p.app.add_subcommand("status", "show how old the data of each source is");
  add_db_option(*p.status, p.db, line.system);
  p.update = p.app.add_subcommand(
      "update", "fetch what changed of the public files since the last update and import it");
  p.update->add_option("--source-dir", line.source_dir,
                       "fetch every file from this folder, a URL or a directory (default: the "
                       "addresses of $XDG_CONFIG_HOME/callsign-service/update.conf, with "
                       "--system " +
                           std::string(kSystemSettingsPath) + ", else the public ones)");
  add_force_flag(*p.update, line.force);
  add_db_option(*p.update, p.db, line.system);
}

// Setting exit_code is what marks the line as finished, even when the code is 0, as for help.
void end_with(CommandLine& line, int code, std::string out, std::string err) {
  line.exit_code = code;
  line.output = std::move(out);
  line.error = std::move(err);
}

// Checks CLI11 cannot make: the import's day and file count.
void check_values(CommandLine& line) {
  if (line.as_of && !parse_iso_date(*line.as_of)) {
    end_with(line, kExitUsage, "", "callsignd: --as-of wants a day as YYYY-MM-DD\n");
  } else if (line.command == Command::kImport && line.kind != "uls" && line.kind != "postal" &&
             line.files.size() != 1) {
    end_with(line, kExitUsage, "", "callsignd: import " + line.kind + " takes one file\n");
  }
}

// CLI11's error lines, each beginning with the program's name as every
// other error line of callsignd does.
std::string with_program_name(const std::string& lines) {
  // Empty input gives empty output, so help and version, whose text goes to the other stream,
  // leave no error behind.
  std::string text;
  std::size_t start = 0;
  while (start < lines.size()) {
    const std::size_t end = lines.find('\n', start);
    // A last line without a newline runs to the end of the text and gets one added. For
    // "usage\nhint" the pieces are 0 to 5 and 6 to 10; `start` then becomes 11 and the loop ends.
    const std::size_t stop = end == std::string::npos ? lines.size() : end;
    text += "callsignd: " + lines.substr(start, stop - start) + "\n";
    start = stop + 1;
  }
  return text;
}

}  // namespace

std::string default_database_path(const common::Environment& env) {
  // An unset variable and an empty one both become "" here, so one test covers the two.
  std::string data_home = env.get("XDG_DATA_HOME").value_or("");
  if (data_home.empty()) data_home = env.get("HOME").value_or("") + "/.local/share";
  return data_home + "/callsign-service/callsigns.db";
}

CommandLine parse_command_line(int argc, const char* const* argv, const common::Environment& env) {
  CommandLine line;
  Parser p;
  define(p, line);
  try {
    p.app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    std::ostringstream out;
    std::ostringstream err;
    // CLI11 reports help and version by exception too, and exit() gives 0 for them. Its various
    // codes for real errors are all turned into kExitUsage.
    const int code = p.app.exit(error, out, err);
    end_with(line, code == 0 ? kExitOk : kExitUsage, out.str(), with_program_name(err.str()));
    // Leaves before a command or database path is set, so `command` is still kNone.
    return line;
  }
  if (p.serve->parsed()) line.command = Command::kServe;
  if (p.import->parsed()) line.command = Command::kImport;
  if (p.query->parsed()) line.command = Command::kQuery;
  if (p.status->parsed()) line.command = Command::kStatus;
  if (p.update->parsed()) line.command = Command::kUpdate;
  // A path given by --db wins over --system, which still stays set for the rest of the service:
  // "--system --db x.db" gives x.db with `system` true.
  if (!p.db.empty()) {
    line.db = p.db;
  } else {
    line.db = line.system ? std::string(kSystemDatabasePath) : default_database_path(env);
  }
  // Must follow the lines that set `command`, since the file count is checked only for an import.
  check_values(line);
  return line;
}

}  // namespace callsignd
