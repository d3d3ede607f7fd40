// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The choice of the command, under the machine's file mode mask when the
// command is the machine's.

#include "callsignd/commands.h"

#include <sys/stat.h>

#include "callsignd/import_command.h"
#include "callsignd/query_command.h"
#include "callsignd/serve_command.h"
#include "callsignd/status_command.h"
#include "callsignd/update_command.h"

namespace callsignd {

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
