// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The introduction screen and the sysop's choice of the lookup file to
// build: HLOOKUP.KX (the BBS's own file, replaced), HLOOKUP.YP, a typed
// name, or quit. Keys come one at a time; from a pipe they are its bytes.

#pragma once

#include <optional>
#include <string>

#include "common/console.h"

namespace corvane {

void show_introduction(common::Console& console);

// What the sysop chose at the menu.
struct Choice {
  enum Kind { kBuild, kQuit, kStartOver } kind;
  std::string output_name;  // for kBuild
};

// Reads the menu key (either case): H and Y choose their files, S asks for
// a name (taken as typed; exactly "Q" quits, a lower-case q is a name), Q
// quits, any other key starts over. The end of the input quits.
Choice choose_output(common::Console& console);

}  // namespace corvane
