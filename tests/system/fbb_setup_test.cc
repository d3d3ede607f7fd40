// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// drovik-fbb --setup and the set-up check's FBB findings, through the real
// programs, on a scratch BBS: an fbb.conf where FBB keeps it, an
// fbbgetconf on PATH that prints the settings written in the fbb.conf
// FBBCONF names (as FBB's own, it reads nothing without FBBCONF), FBB's
// server and data directories. What the set-up leaves is compared byte for
// byte.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testing/scratch_dir.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using common::testing::ScratchDir;
std::string sh(const std::string& text) { return robustness::quoted(text); }

const std::string kDrovikFbb = DROVIK_FBB_PROGRAM;
const std::string kDrovik = DROVIK_PROGRAM;
const std::string kExamples = EXAMPLES_DIR;

class FbbSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    sdir_ = dir_.path() + "/fbb/server";
    fs::create_directories(sdir_);
    fs::create_directories(dir_.path() + "/fbb/data/mail");
    fs::create_directories(dir_.path() + "/fbb/data/wp");
    dir_.write("bin/fbbgetconf",
               "#!/bin/sh\n"
               "[ \"$1\" = -a ] && [ -f \"$FBBCONF\" ] || exit 1\n"
               "exec cat \"$FBBCONF\"\n");
    ::chmod((dir_.path() + "/bin/fbbgetconf").c_str(), 0755);
    write_conf("");
  }

  std::string conf() const { return dir_.path() + "/etc/ax25/fbb/fbb.conf"; }

  // The settings as `fbbgetconf -a` prints them, with `servers` (lines
  // "s serv\t...") before them.
  void write_conf(const std::string& servers) {
    dir_.write("etc/ax25/fbb/fbb.conf", servers + "s impo\t" + dir_.path() +
                                            "/fbb/data/mail/mail.in\n"
                                            "s sdir\t" +
                                            sdir_ + "/\ns data\t" + dir_.path() +
                                            "/fbb/data\ns syso\tN0SYS\n"
                                            "s call\tN0BBS.#TST.USA.NOAM\n");
  }

  // Runs `command` in the server directory with the scratch fbbgetconf and
  // no FBBCONF (as sudo leaves it) unless `env` sets it; its output goes to
  // the files "out" and "err".
  int run(const std::string& command, const std::string& env = "") {
    const std::string line =
        "cd " + sh(sdir_) + " && unset FBBCONF && exec </dev/null >" + sh(dir_.path() + "/out") +
        " 2>" + sh(dir_.path() + "/err") + " && PATH=" + sh(dir_.path() + "/bin") +
        ":$PATH XDG_RUNTIME_DIR=" + sh(dir_.path()) +
        " DROVIK_FBB_CONF_PLACES=" + sh(dir_.path() + "/etc/ax25/fbb.conf:" + conf()) +
        " DROVIK_FBB_DEFAULTS=" + sh(defaults()) +
        " DROVIK_FBB_EXAMPLES=" + sh(kExamples + "/bbs") + " " + env + " exec " + command;
    return robustness::run_command(line).status;
  }
  int set_up(const std::string& env = "") { return run(sh(kDrovikFbb) + " --setup", env); }

  std::string defaults() const { return dir_.path() + "/etc/default/drovik-fbb"; }
  std::string out() const { return robustness::read_file(dir_.path() + "/out"); }
  std::string err() const { return robustness::read_file(dir_.path() + "/err"); }
  std::string server_file(const std::string& name) const {
    return robustness::read_file(sdir_ + "/" + name);
  }
  std::string example(const std::string& name) const {
    return robustness::read_file(kExamples + "/bbs/" + name);
  }

  // Every entry under the scratch directory but the programs' output: its
  // name, and its bytes or where it links to.
  std::string tree() const {
    std::string listing;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      const std::string name = entry.path().string();
      if (name == dir_.path() + "/out" || name == dir_.path() + "/err") continue;
      listing += name;
      if (entry.is_symlink()) {
        listing += " -> " + fs::read_symlink(entry.path()).string();
      } else if (entry.is_regular_file()) {
        listing += " [" + robustness::read_file(name) + "]";
      }
      listing += "\n";
    }
    return listing;
  }

  ScratchDir dir_;
  std::string sdir_;
};

// The sysop's road from an empty server directory: a plain sudo, so no
// FBBCONF; the lookup file is the sysop's own here (a rebuild is not run
// over it). The second run finds everything in place and changes nothing.
TEST_F(FbbSetup, SetsUpAnEmptyServerDirectoryAndASecondRunChangesNothing) {
  fs::copy_file(kExamples + "/bbs/HLOOKUP.YP", sdir_ + "/HLOOKUP.YP");
  ASSERT_EQ(set_up(), 0) << out() << err();
  EXPECT_EQ(server_file("DROVIK.CFG"), "N0BBS\r\nQUERYX\r\n \r\nHLOOKUP.YP\r\n3000\r\n1200\r\n");
  for (const char* name : {"TESSEL.CFG", "DROVIK.REP", "DROVIK.TRL", "ROTATE.TRL"}) {
    EXPECT_EQ(server_file(name), example(name)) << name;
  }
  EXPECT_FALSE(fs::exists(sdir_ + "/QUERYX.IN"));
  EXPECT_TRUE(fs::equivalent(sdir_ + "/drovik-fbb", kDrovikFbb));
  EXPECT_EQ(robustness::read_file(defaults()),
            "# Written by drovik-fbb --setup: FBB's server directory and the fbb.conf FBB\n"
            "# reads, for drovik-fbb --rebuild run by the weekly timer.\n"
            "SERVER_DIR=" +
                sdir_ + "\nFBBCONF=" + conf() + "\n");
  const std::string said = out();
  EXPECT_NE(said.find("FBB's settings: " + conf() + " (FBBCONF is not set"), std::string::npos)
      << said;
  EXPECT_NE(said.find("\nThe set-up works.\n"), std::string::npos) << said;
  EXPECT_TRUE(
      said.ends_with("Add this line to " + conf() +
                     ", then restart FBB:\n\n    server = QUERYX drovik-fbb Yellow pages\n"))
      << said;

  const std::string before = tree();
  ASSERT_EQ(set_up(), 0) << out() << err();
  EXPECT_EQ(tree(), before);
  EXPECT_EQ(out().find("made:"), std::string::npos) << out();
  EXPECT_EQ(out().find("linked:"), std::string::npos) << out();
}

// What the sysop has stays as it is, whatever its letter case; only what
// is missing is added, the settings file's missing value at its end.
TEST_F(FbbSetup, NeverOverwritesTheSysopsFiles) {
  write_conf("s serv\tYP  drovik-fbb   Yellow pages\n");
  const std::string own_config = "W9OWN\r\nYP\r\n \r\nHLOOKUP.YP\r\n2000\r\n1000\r\n";
  dir_.write("fbb/server/drovik.cfg", own_config);
  dir_.write("fbb/server/TESSEL.CFG", "; mine\r\n");
  dir_.write("fbb/server/drovik-fbb", "#!/bin/sh\nexit 0\n");
  dir_.write("fbb/server/HLOOKUP.YP", example("HLOOKUP.YP"));
  dir_.write("etc/default/drovik-fbb", "SERVER_DIR=/srv/elsewhere");
  ::chmod((sdir_ + "/drovik-fbb").c_str(), 0755);
  EXPECT_EQ(set_up("FBBCONF=" + sh(conf())), 0) << out() << err();
  EXPECT_NE(out().find("FBB's settings: " + conf() + " (FBBCONF)\n"), std::string::npos) << out();
  EXPECT_EQ(server_file("drovik.cfg"), own_config);
  EXPECT_FALSE(fs::exists(sdir_ + "/DROVIK.CFG"));
  EXPECT_EQ(server_file("TESSEL.CFG"), "; mine\r\n");
  EXPECT_EQ(server_file("drovik-fbb"), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(server_file("DROVIK.REP"), example("DROVIK.REP"));
  EXPECT_EQ(robustness::read_file(defaults()),
            "SERVER_DIR=/srv/elsewhere\nFBBCONF=" + conf() + "\n");
  EXPECT_TRUE(
      out().ends_with("\nThe set-up works.\nfbb.conf runs drovik-fbb already for mail to YP.\n"))
      << out();
  EXPECT_EQ(tree().find(".setup"), std::string::npos) << tree();
}

// A plain sudo where no fbb.conf is in FBB's places: nothing is made, and
// the sysop is told how to name it.
TEST_F(FbbSetup, WithoutFbbConfItSaysWhereItLookedAndMakesNothing) {
  fs::remove(conf());
  const std::string before = tree();
  EXPECT_EQ(set_up(), 1);
  EXPECT_NE(err().find("FBBCONF is not set and no fbb.conf is in " + dir_.path() +
                       "/etc/ax25/fbb.conf, " + conf() + ": run it as \"sudo FBBCONF="),
            std::string::npos)
      << err();
  EXPECT_EQ(tree(), before);
}

// The check's warnings about FBB's side, from both programs.
TEST_F(FbbSetup, TheCheckWarnsOfAnotherCallAnOldLookupFileAndAWaitingRequest) {
  struct Case {
    const char* name;
    std::string call;           // line 1 of DROVIK.CFG
    int white_pages_newer = 0;  // days by which wp.sys is newer than the lookup file
    std::string servers;        // fbb.conf's server lines
    std::string waiting;        // a request file left in the server directory
    std::vector<std::string> warnings;
  };
  const std::string wp = dir_.path() + "/fbb/data/wp/wp.sys";
  const std::string lookup = sdir_ + "/HLOOKUP.YP";
  const std::string kQueryx = "s serv\tQUERYX  drovik-fbb  Yellow pages\n";
  const std::vector<Case> cases = {
      {"all as it should be", "N0BBS", 0, kQueryx, "", {}},
      {"FBB's call in lower case, white pages 13 days newer", "n0bbs", 13, kQueryx, "", {}},
      {"another call",
       "W9XYZ",
       0,
       kQueryx,
       "",
       {"warning DROVIK.CFG: the BBS call (value 1) \"W9XYZ\" is not FBB's call sign \"N0BBS\" "
        "(callsign in fbb.conf)"}},
      {"white pages 15 days newer",
       "N0BBS",
       15,
       kQueryx,
       "",
       {"warning lookup file HLOOKUP.YP: 15 days older than FBB's white pages " + wp +
        ": the stations FBB learnt since are not in it (drovik-fbb --rebuild builds it anew)"}},
      {"the sample request file",
       "N0BBS",
       0,
       kQueryx,
       "QUERYX.IN",
       {"warning QUERYX.IN: waits in " + sdir_ +
        ": the next request FBB hands over answers what it holds first; delete it, or "
        "drovik-fbb --retry answers it now"}},
      {"the server's own request file",
       "N0BBS",
       0,
       "s serv\tYP  drovik-fbb  Yellow pages\n",
       "YP.IN",
       {"warning YP.IN: waits in " + sdir_ +
        ": the next request FBB hands over answers what it holds first; delete it, or "
        "drovik-fbb --retry answers it now"}},
  };
  fs::create_symlink(kDrovikFbb, sdir_ + "/drovik-fbb");
  for (const char* name : {"HLOOKUP.YP", "TESSEL.CFG", "DROVIK.REP", "DROVIK.TRL", "ROTATE.TRL"}) {
    fs::copy_file(kExamples + "/bbs/" + name, sdir_ + "/" + name);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_conf(c.servers);
    dir_.write("fbb/server/DROVIK.CFG",
               c.call + "\r\nQUERYX\r\n \r\nHLOOKUP.YP\r\n3000\r\n1200\r\n");
    dir_.write("fbb/data/wp/wp.sys", std::string(202, '\0'));
    fs::last_write_time(wp, fs::last_write_time(lookup) + std::chrono::days(c.white_pages_newer));
    if (!c.waiting.empty()) dir_.write("fbb/server/" + c.waiting, example("QUERYX.IN"));
    for (const std::string& program : {sh(kDrovik), std::string("./drovik-fbb")}) {
      EXPECT_EQ(run(program + " --check", "FBBCONF=" + sh(conf())), 0) << program << out();
      std::vector<std::string> warnings;
      const std::string said = out();
      for (std::size_t at = said.find("warning "); at != std::string::npos;
           at = said.find("\nwarning ", at + 1)) {
        if (said[at] == '\n') ++at;
        const std::string line = said.substr(at, said.find('\n', at) - at);
        if (!line.starts_with("warning callsign service:")) warnings.push_back(line);
      }
      EXPECT_EQ(warnings, c.warnings) << program << "\n" << said;
    }
    if (!c.waiting.empty()) fs::remove(sdir_ + "/" + c.waiting);
  }
}

}  // namespace
