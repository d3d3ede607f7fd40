// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// What one run of the request server works with: the platform it talks to,
// the run-wide values the driver sets (configuration, file names, banner,
// trailer line) and the request being answered. Steps take what they read
// and return what they set; nothing lives in globals.

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/callsign_client.h"
#include "common/clock.h"
#include "common/console.h"
#include "common/environment.h"
#include "common/file_system.h"
#include "common/version.h"
#include "drovik/reply_files.h"

namespace drovik {

// The platform of a run. `files` resolves names as DOS does.
struct Platform {
  common::FileSystem& files;
  common::Console& console;
  common::Clock& clock;
  common::MemoryProbe& memory;
  common::CallsignTransport& callsign;
  const common::Environment& env;
};

// DROVIK.CFG: six values by position, each upper-cased and trimmed.
struct Config {
  std::string bbs_call;           // 1: call sign of the home BBS
  std::string reply_from;         // 2: the "from" of every reply header and of the log header
  std::string data_dir;           // 3: prefix of DROVIK.LOG, .REP, .TRL and ROTATE.TRL, as written
  std::string lookup_path;        // 4: the lookup file the search reads
  double base_size_limit = 1500;  // 5: a reply's total size in bytes; 0 gives 1500, never below 500
  double default_split_size = 0;  // 6: reply part size when the size policy gives none
};

// One request message as the reader took it from the request file.
struct Message {
  // Sender's call sign, "@" and home BBS when one was found that a BBS can
  // route to.
  std::string return_address;
  std::string sender_name;   // first name from the callsign service, or empty
  std::string subject;       // subject line, upper-cased, untrimmed
  std::string reply_header;  // "SP " + return_address + " < " + reply_from
};

// What the size policy allows one sender.
struct SizeLimits {
  double reply_size_limit = 0;  // most a reply may hold in total, never below 500
  double split_size = 0;        // size of the parts a long reply is split into
  bool hold_reply = false;      // replies go to the hold file split_size + ".OUT"
};

// The request being answered: its message, the words of its subject
// (words[0] is the first) and the sender's limits.
struct Request {
  Message message;
  std::array<std::string, 7> words;
  SizeLimits limits;
};

// Where the request file stands for a copy of what is not yet answered,
// should the run fail.
struct RequestProgress {
  // Offset of the header line of the message being handled; none before the
  // first header was taken.
  std::optional<std::uint64_t> message_start;
  // The message's reply has been written in full.
  bool reply_written = false;
  // The reader has read the message's own "/EX" line; `resume_at` is then
  // the offset just after it.
  bool end_of_message_read = false;
  std::uint64_t resume_at = 0;
};

// What spans the whole run.
struct RunState {
  Config config;
  std::string request_file;  // the request file this run reads and consumes
  std::string reply_file;    // where replies are appended
  std::string banner;        // the program's identification line
  std::string trailer_line;  // last text line of every reply; banner between requests
  std::string last_file_opened;
  std::string log_line;  // the last activity-log line of the run, with its 40 blanks
  ReplyFiles reply_files;
};

// The program's identification line.
inline const std::string kBanner =
    std::string("Drovik ") + common::kVersion + " - packet BBS yellow pages server";

}  // namespace drovik
