// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// A scratch BBS laid out as FBB lays out its own, for the tests that run the
// real drovik-fbb: the server directory with the request server's files from
// the examples and drovik-fbb linked in, and an fbbgetconf on PATH that
// prints the settings FBB's own would.

#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "common/testing/scratch_dir.h"

namespace system_tests {

// `text` with every `from` replaced by `to`.
inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The server directory `sdir`: the example BBS's files `names` and a link
// to `drovik_fbb`.
inline void lay_out_server_dir(const std::string& sdir, const std::string& examples,
                               const std::string& drovik_fbb,
                               std::initializer_list<const char*> names) {
  std::filesystem::create_directories(sdir);
  for (const char* name : names) {
    std::filesystem::copy_file(examples + "/bbs/" + name, sdir + "/" + name);
  }
  std::filesystem::create_symlink(drovik_fbb, sdir + "/drovik-fbb");
}

// bin/fbbgetconf in `dir`: `fbbgetconf -a` prints `settings`, lines as FBB's
// own prints them ("s sdir\t/path\n"); any other use fails.
inline void write_fbbgetconf(common::testing::ScratchDir& dir, const std::string& settings) {
  dir.write("bin/fbbgetconf",
            "#!/bin/sh\n[ \"$1\" = -a ] || exit 1\ncat <<'SETTINGS'\n" + settings + "SETTINGS\n");
  ::chmod((dir.path() + "/bin/fbbgetconf").c_str(), 0755);
}

// A scratch FBB in `dir`: the server directory `dir`/server laid out as
// above, the mail folder, and an fbbgetconf naming the yellow-pages server,
// that directory, the import file `dir`/data/mail/mail.in and the sysop.
// Returns the server directory.
inline std::string lay_out_fbb(common::testing::ScratchDir& dir, const std::string& examples,
                               const std::string& drovik_fbb,
                               std::initializer_list<const char*> names) {
  const std::string sdir = dir.path() + "/server";
  lay_out_server_dir(sdir, examples, drovik_fbb, names);
  std::filesystem::create_directories(dir.path() + "/data/mail");
  write_fbbgetconf(dir,
                   "s serv\tQUERYX  drovik-fbb   Yellow pages\n"
                   "s sdir\t" +
                       sdir + "\ns impo\t" + dir.path() + "/data/mail/mail.in\ns syso\tN0SYS\n");
  return sdir;
}

}  // namespace system_tests
