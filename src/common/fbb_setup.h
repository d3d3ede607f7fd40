// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// What the BBS FBB is configured to do, as its own `fbbgetconf -a` prints
// it: one setting a line, "s" (set in fbb.conf) or "d" (a default), the key
// cut to four letters, a tab, the value. Asking FBB's tool, rather than
// reading fbb.conf, gives the file FBB itself reads (FBBCONF, or its
// default) and the defaults FBB itself would use.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/process_runner.h"

namespace common {

// A line "server = NAME program description": FBB runs `program` (in the
// server directory) for private mail to NAME.
struct FbbServer {
  std::string name;
  std::string program;
};

// Where xfbbd and fbbgetconf read FBB's settings when FBBCONF is not set.
inline constexpr const char* kDefaultFbbConf = "/etc/ax25/fbb/fbb.conf";

struct FbbSetup {
  std::string import_file;  // where FBB takes messages in
  std::string sysop;        // the sysop's call sign
  std::string server_dir;   // where the server programs live and run
  std::string callsign;     // the BBS's own call, hierarchical: "N0BBS.#TST.USA.NOAM"
  std::string data_dir;     // FBB's data directory; its white pages are wp/wp.sys there
  std::vector<FbbServer> servers;
};

// The call sign alone of a hierarchical address, upper-cased: "N0BBS".
std::string bare_call(std::string_view address);

// The settings in fbbgetconf's output. Unknown keys are ignored.
FbbSetup parse_fbb_settings(std::string_view output);

// FBB's settings through `fbbgetconf -a`; nothing when FBB is not installed
// or has no configuration it can read.
std::optional<FbbSetup> read_fbb_setup(ProcessRunner& processes);

}  // namespace common
