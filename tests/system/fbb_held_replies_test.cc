// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The sysop's side of the real drovik-fbb and drovik in a scratch BBS laid
// out as FBB lays out its own (see fbb_server_test.cc): a reply held for a
// HOLD sender is announced to the sysop, --release NNN sends the held
// replies on into the import file, whole, and --stats reads the request
// server's files without changing one. What they leave is compared byte
// for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/testing/scratch_dir.h"
#include "fbb_layout.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using common::testing::ScratchDir;

const std::string kDrovikFbb = DROVIK_FBB_PROGRAM;
const std::string kDrovik = DROVIK_PROGRAM;
const std::string kExamples = EXAMPLES_DIR;

// A forwarded request from northern New Jersey, whose replies TESSEL.CFG
// holds in 900.OUT.
const std::string kHeldRequest =
    "SP QUERYX < KB2DEF\nS NJ\nR:261222/1440Z @:W2BBS.#NNJ.NJ.USA.NOAM #:1 $:77_W2BBS\r\n"
    "\r\nPlease send the list.\r\n\n/EX\n";

std::string reply(int part) {
  return "SP KB2DEF@W2BBS.#NNJ.NJ.USA.NOAM < QUERYX\r\nAccepted > S NJ\r\n\r\nItem " +
         std::to_string(part) + "\r\n/EX\r\n";
}

class HeldReplies : public ::testing::Test {
 protected:
  void SetUp() override {
    sdir_ = system_tests::lay_out_fbb(
        dir_, kExamples, kDrovikFbb,
        {"DROVIK.CFG", "DROVIK.REP", "DROVIK.TRL", "HLOOKUP.YP", "ROTATE.TRL", "TESSEL.CFG"});
  }

  std::string import_file() const { return dir_.path() + "/data/mail/mail.in"; }
  std::string imported() const { return robustness::read_file(import_file()); }

  // Runs drovik-fbb with `args` in the server directory, as the sysop or
  // FBB would; standard output goes to the file "stdout".
  int run(const std::string& args) {
    const std::string command = "cd " + robustness::quoted(sdir_) + " && exec </dev/null >" +
                                robustness::quoted(dir_.path() + "/stdout") + " 2>" +
                                robustness::quoted(dir_.path() + "/stderr") +
                                " && PATH=" + robustness::quoted(dir_.path() + "/bin") +
                                ":$PATH DROVIK_PROGRAM=" + robustness::quoted(kDrovik) +
                                " XDG_RUNTIME_DIR=" + robustness::quoted(dir_.path()) +
                                " exec ./drovik-fbb " + args;
    return robustness::run_command(command).status;
  }

  std::string said() const { return robustness::read_file(dir_.path() + "/stdout"); }
  std::string said_on_stderr() const { return robustness::read_file(dir_.path() + "/stderr"); }
  std::string server_file(const std::string& name) const {
    return robustness::read_file(sdir_ + "/" + name);
  }
  bool server_has(const std::string& name) const { return fs::exists(sdir_ + "/" + name); }

  ScratchDir dir_;
  std::string sdir_;
};

TEST_F(HeldReplies, AHeldReplyIsAnnouncedAndReleasedWhole) {
  dir_.write("data/l_serv01.in", kHeldRequest);
  EXPECT_EQ(run(robustness::quoted(dir_.path() + "/data/l_serv01.in")), 0);
  ASSERT_TRUE(server_has("900.OUT"));
  const std::string held = server_file("900.OUT");
  const std::size_t replies = robustness::count(held, "\r\n/EX\r\n");
  ASSERT_GT(replies, 0U);
  const std::string notice = imported();
  EXPECT_EQ(system_tests::replace_all(notice, sdir_, "SDIR"),
            "SP N0SYS < QUERYX\r\n"
            "drovik-fbb: a reply waits in 900.OUT\r\n"
            "\r\n"
            "The reply to KB2DEF (subject: S NJ) is held: TESSEL.CFG marks its sender HOLD.\r\n"
            "\r\n"
            "Waiting in 900.OUT: " +
                std::to_string(replies) + " replies, " + std::to_string(held.size()) +
                " bytes.\r\n"
                "drovik-fbb --release 900 sends them to FBB, whole; run it in\r\n"
                " SDIR\r\n"
                "The log: SDIR/drovik-fbb.log\r\n"
                "/EX\r\n");
  EXPECT_NE(server_file("drovik-fbb.log").find(" held: the reply to KB2DEF went to 900.OUT; "),
            std::string::npos);

  EXPECT_EQ(run("--release 900"), 0);
  EXPECT_EQ(imported(), notice + held);
  EXPECT_FALSE(server_has("900.OUT"));
  EXPECT_FALSE(server_has("900.CUT"));
  EXPECT_EQ(said(), "Released " + std::to_string(replies) + " replies (" +
                        std::to_string(held.size()) + " bytes) from 900.OUT into " + import_file() +
                        ".\n");
  // Nothing is left to send twice.
  EXPECT_EQ(run("--release 900.OUT"), 0);
  EXPECT_EQ(said(), "No reply waits in 900.OUT.\n");
  EXPECT_EQ(imported(), notice + held);
}

TEST_F(HeldReplies, ATornLastReplyIsKeptAsideAndTheWholeOnesGoIn) {
  const std::string earlier = "SP N0XYZ < N0BBS\r\nEarlier\r\n\r\nNot taken yet.\r\n/EX\r\n";
  dir_.write("data/mail/mail.in", earlier);
  const std::string torn = "SP KB2DEF@W2BBS.#NNJ.NJ.USA.NOAM < QUERYX\r\nAccepted > S NJ\r\nPa";
  dir_.write("server/900.OUT", reply(1) + reply(2) + torn);
  EXPECT_EQ(run("--release 900"), 0);
  EXPECT_EQ(imported(), earlier + reply(1) + reply(2));
  EXPECT_EQ(server_file("900.CUT"), torn);
  EXPECT_FALSE(server_has("900.OUT"));
  EXPECT_NE(said().find("A torn reply of " + std::to_string(torn.size()) +
                        " bytes was kept in 900.CUT.\n"),
            std::string::npos)
      << said();
}

// Whatever cannot be written, the hold file stays as it was and nothing of
// it reaches the import file: a second --release never sends a reply twice.
TEST_F(HeldReplies, AFailedWriteLeavesTheHoldFileAndTheImportFileAsTheyWere) {
  const struct {
    const char* what;
    std::string in_hold_file;
    const char* directory;  // made where a file is written
  } cases[] = {
      {"import file", reply(1) + reply(2), "data/mail/mail.in"},
      {"cut file", reply(1) + "SP KB2DEF < QUERYX\r\nhalf", "server/900.CUT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string earlier = "SP N0XYZ < N0BBS\r\nEarlier\r\n\r\nNot taken yet.\r\n/EX\r\n";
    fs::remove_all(import_file());
    dir_.write("data/mail/mail.in", earlier);
    dir_.write("server/900.OUT", c.in_hold_file);
    fs::remove_all(dir_.path() + "/" + c.directory);
    fs::create_directories(dir_.path() + "/" + c.directory);
    EXPECT_EQ(run("--release 900"), 1);
    EXPECT_EQ(server_file("900.OUT"), c.in_hold_file);
    if (fs::is_regular_file(import_file())) {
      EXPECT_EQ(imported(), earlier);
    }
    EXPECT_NE(said_on_stderr().find("drovik-fbb: the replies stay in 900.OUT: "), std::string::npos)
        << said_on_stderr();
    EXPECT_NE(server_file("drovik-fbb.log").find(" not released: "), std::string::npos);
    fs::remove_all(dir_.path() + "/" + c.directory);
  }
}

// The statistics of the server directory, as drovik gives them, and not one
// file changed.
TEST_F(HeldReplies, StatsReadTheServerDirectoryAndChangeNothing) {
  dir_.write("server/DROVIK.LOG",
             "SP N0BBS < QUERYX\r\nDROVIK log >12-01-2026 10:00:00\r\n\r\n"
             "12-01-2026 10:00:01  W1AW S MA ** OK **\r\n" +
                 std::string(66, '-') + "\r\n");
  dir_.write("server/900.OUT", reply(1) + reply(2));
  // A callsignd with no database of this user's: the machine's is shown.
  dir_.write("bin/callsignd",
             "#!/bin/sh\n"
             "[ \"$2\" = --system ] && { echo \"uls     the machine's data\"; exit 0; }\n"
             "echo 'callsignd: no callsign database here' >&2; exit 1\n");
  ::chmod((dir_.path() + "/bin/callsignd").c_str(), 0755);
  const auto listing = [&] {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (entry.path().filename() == "stdout" || entry.path().filename() == "stderr") continue;
      all += entry.path().string() + "\n";
      if (entry.is_regular_file()) all += robustness::read_file(entry.path().string());
    }
    return all;
  };
  const std::string before = listing();
  EXPECT_EQ(run("--stats"), 0);
  EXPECT_EQ(listing(), before);
  const std::string report = said();
  EXPECT_TRUE(report.starts_with("Request server statistics, ")) << report;
  EXPECT_NE(report.find("\nDROVIK.LOG: 1 requests logged\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\n  900.OUT: 2 replies, "), std::string::npos) << report;
  EXPECT_NE(report.find("\nLookup file HLOOKUP.YP: "), std::string::npos) << report;
  EXPECT_NE(report.find("\nCallsign service (callsignd status)\n  uls     the machine's data\n"),
            std::string::npos)
      << report;
  // The same report as drovik's own.
  const std::string command = "cd " + robustness::quoted(sdir_) +
                              " && PATH=" + robustness::quoted(dir_.path() + "/bin") +
                              ":$PATH XDG_RUNTIME_DIR=" + robustness::quoted(dir_.path()) +
                              " exec " + robustness::quoted(kDrovik) + " --stats </dev/null >" +
                              robustness::quoted(dir_.path() + "/stdout");
  EXPECT_EQ(robustness::run_command(command).status, 0);
  const auto without_clock = [](const std::string& text) { return text.substr(text.find('\n')); };
  EXPECT_EQ(without_clock(said()), without_clock(report));
}

}  // namespace
