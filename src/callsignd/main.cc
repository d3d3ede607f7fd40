// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// callsignd: the callsign database service that the request server and the
// lookup-file builder ask for first names and places. Runs the program with
// this process's environment; nothing here can throw.

#include <csignal>

#include "callsignd/program.h"
#include "common/environment.h"

int main(int argc, char** argv) {
  // A client or a pipe that went away must not end the service.
  std::signal(SIGPIPE, SIG_IGN);
  const common::ProcessEnvironment env;
  return callsignd::run_program(argc, argv, env);
}
