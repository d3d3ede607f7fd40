// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The real drovik-fbb and drovik in a scratch BBS laid out as FBB lays out
// its own: the server directory with the request server's files, FBB's
// request file in the data directory, the import file, and an fbbgetconf
// on PATH that prints the settings FBB's own would. drovik-fbb runs as FBB
// runs it: in the server directory, standard input /dev/null, standard
// output closed. What it leaves is compared byte for byte.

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

// A request as FBB writes it for a user's "SP QUERYX", title `subject`.
std::string fbb_request(const std::string& sender, const std::string& subject,
                        const std::string& text = "Please send the list.\r\n") {
  return "SP QUERYX < " + sender + "\n" + subject + "\n" + text + "\n/EX\n";
}

class FbbServer : public ::testing::Test {
 protected:
  void SetUp() override {
    sdir_ = system_tests::lay_out_fbb(
        dir_, kExamples, kDrovikFbb,
        {"DROVIK.CFG", "DROVIK.REP", "DROVIK.TRL", "HLOOKUP.YP", "ROTATE.TRL", "TESSEL.CFG"});
  }

  std::string import_file() const { return dir_.path() + "/data/mail/mail.in"; }
  std::string input_file() const { return dir_.path() + "/data/l_serv01.in"; }

  // Runs drovik-fbb on `request` as FBB would; returns its exit status.
  int serve(const std::string& request, const std::string& env = "",
            const std::string& limit = "") {
    dir_.write("data/l_serv01.in", request);
    return run_drovik_fbb(robustness::quoted(input_file()), env, limit);
  }

  // `limit` before the program: "ulimit -f 4" stands for a disk with four
  // blocks of 512 bytes left in every file.
  int run_drovik_fbb(const std::string& args, const std::string& env = "",
                     const std::string& limit = "") {
    const std::string command = "cd " + robustness::quoted(sdir_) + " && exec </dev/null >&- 2>" +
                                robustness::quoted(dir_.path() + "/stderr") + " && " +
                                (limit.empty() ? "" : "trap '' XFSZ && " + limit + " && ") +
                                "PATH=" + robustness::quoted(dir_.path() + "/bin") +
                                ":$PATH DROVIK_PROGRAM=" + robustness::quoted(kDrovik) +
                                " XDG_RUNTIME_DIR=" + robustness::quoted(dir_.path()) + " " + env +
                                " exec ./drovik-fbb " + args;
    return robustness::run_command(command).status;
  }

  std::string server_file(const std::string& name) const {
    return robustness::read_file(sdir_ + "/" + name);
  }
  bool server_has(const std::string& name) const { return fs::exists(sdir_ + "/" + name); }
  std::string said_on_stderr() const { return robustness::read_file(dir_.path() + "/stderr"); }

  // What drovik alone leaves in QUERYX.OUT for `request` with the blank
  // after the sender that its header rule needs.
  std::string drovik_reply(const std::string& request) {
    ScratchDir copy;
    for (const auto& entry : fs::directory_iterator(kExamples + "/bbs")) {
      if (entry.path().filename() != "QUERYX.IN") fs::copy(entry.path(), copy.path());
    }
    const std::size_t end = request.find('\n');
    copy.write("QUERYX.IN", end == std::string::npos || request[end - 1] == ' '
                                ? request
                                : request.substr(0, end) + " " + request.substr(end));
    robustness::run_command("XDG_RUNTIME_DIR=" + robustness::quoted(copy.path()) + " exec " +
                            robustness::quoted(kDrovik) + " </dev/null >/dev/null");
    return copy.read("QUERYX.OUT");
  }

  ScratchDir dir_;
  std::string sdir_;
};

TEST_F(FbbServer, AnswersIntoTheImportFileAndDeletesFbbsFile) {
  const std::string earlier =
      "SP N0XYZ < N0BBS\r\nEarlier\r\nA message FBB has not taken yet.\r\n/EX\r\n";
  dir_.write("data/mail/mail.in", earlier);
  const std::string request =
      fbb_request("W1ABC", "S BOSTON",
                  "R:261222/1440Z @:W1BBS.#EMA.MA.USA.NOAM #:1 $:5678_W1HOME\r\n"
                  "\r\nPlease send the list.\r\n");
  EXPECT_EQ(serve(request), 0);
  const std::string reply = drovik_reply(request);
  ASSERT_NE(reply.find("SP W1ABC@W1BBS.#EMA.MA.USA.NOAM < QUERYX\r\n"), std::string::npos);
  EXPECT_EQ(robustness::read_file(import_file()), earlier + reply);
  EXPECT_FALSE(fs::exists(input_file()));
  for (const char* name : {"QUERYX.IN", "QUERYX.OUT", "QUERYX.ERR", "QUERYX.CUT"}) {
    EXPECT_FALSE(server_has(name)) << name;
  }
  const std::string log = server_file("drovik-fbb.log");
  EXPECT_NE(log.find(" request from W1ABC to QUERYX: S BOSTON\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" imported 1 replies, "), std::string::npos) << log;
}

TEST_F(FbbServer, MailFromTheServiceItselfIsNeverAnswered) {
  EXPECT_EQ(serve(fbb_request("QUERYX", "S MA")), 0);
  EXPECT_FALSE(fs::exists(import_file()));
  EXPECT_FALSE(fs::exists(input_file()));
  EXPECT_FALSE(server_has("DROVIK.LOG"));  // drovik never ran
  EXPECT_NE(server_file("drovik-fbb.log").find(" refused: the sender is the service itself"),
            std::string::npos);
}

TEST_F(FbbServer, AReplySenderFbbWouldDropKeepsTheRequestAndTellsTheSysop) {
  const std::string request = fbb_request("W1ABC", "S MA");
  fs::remove(sdir_ + "/DROVIK.CFG");
  dir_.write("server/DROVIK.CFG", "N0BBS\r\nYPSERVER\r\n \r\nHLOOKUP.YP\r\n3000\r\n1200\r\n");
  EXPECT_EQ(serve(request), 10);
  EXPECT_EQ(system_tests::replace_all(robustness::read_file(import_file()), sdir_, "SDIR"),
            "SP N0SYS < QUERYX\r\n"
            "drovik-fbb: request from W1ABC not answered\r\n"
            "\r\n"
            "The request from W1ABC to QUERYX was not answered.\r\n"
            "Its subject: S MA\r\n"
            "\r\n"
            "The set-up check found:\r\n"
            "  DROVIK.CFG: the reply sender \"YPSERVER\" has 8 characters: FBB drops every\r\n"
            "  reply whose sender has more than 6 (QUERYX works)\r\n"
            "(drovik-fbb --check in SDIR tells the same.)\r\n"
            "\r\n"
            "The request is kept in SDIR/QUERYX.ERR\r\n"
            "and FBB keeps its message to QUERYX; drovik-fbb --retry answers it.\r\n"
            "The log: SDIR/drovik-fbb.log\r\n"
            "/EX\r\n");
  // Kept as the request server reads it, so that a retry answers it.
  EXPECT_EQ(server_file("QUERYX.ERR"), "SP QUERYX < W1ABC " + request.substr(request.find('\n')));
  EXPECT_FALSE(fs::exists(input_file()));
  EXPECT_FALSE(server_has("DROVIK.LOG"));

  // Still wrong: the retry refuses and keeps it.
  const std::string notice = robustness::read_file(import_file());
  EXPECT_EQ(run_drovik_fbb("--retry"), 1);
  EXPECT_TRUE(server_has("QUERYX.ERR"));
  EXPECT_EQ(robustness::read_file(import_file()), notice);
  // Mended, it answers.
  fs::copy_file(kExamples + "/bbs/DROVIK.CFG", sdir_ + "/DROVIK.CFG",
                fs::copy_options::overwrite_existing);
  EXPECT_EQ(run_drovik_fbb("--retry"), 0);
  EXPECT_EQ(robustness::read_file(import_file()), notice + drovik_reply(request));
  EXPECT_FALSE(server_has("QUERYX.ERR"));
}

TEST_F(FbbServer, AFailedRunKeepsTheRequestAndNamesTheRealCause) {
  // FBB's file cut after the header: drovik reads past its end.
  EXPECT_EQ(serve("SP QUERYX < W1ABC\n"), 10);
  const std::string notice = robustness::read_file(import_file());
  EXPECT_NE(
      notice.find("drovik ended with exit status 2:\r\n*** Drovik *** Execution error # 62\r\n"
                  "Input past end of file\r\n"),
      std::string::npos)
      << notice;
  EXPECT_EQ(server_file("QUERYX.ERR"), "SP QUERYX < W1ABC \n");
  EXPECT_FALSE(server_has("QUERYX.IN"));
  EXPECT_FALSE(fs::exists(input_file()));
}

TEST_F(FbbServer, ARunPastTheTimeLimitIsStoppedAndItsRequestKeptForARetry) {
  dir_.write("bin/slow-drovik", "#!/bin/sh\nsleep 30\n");
  ::chmod((dir_.path() + "/bin/slow-drovik").c_str(), 0755);
  const std::string request = fbb_request("W1ABC", "S MA");
  EXPECT_EQ(serve(request, "DROVIK_FBB_TIME_LIMIT=1 DROVIK_PROGRAM=slow-drovik"), 10);
  EXPECT_NE(robustness::read_file(import_file())
                .find("drovik did not finish within 1 seconds and was stopped"),
            std::string::npos);
  EXPECT_EQ(server_file("QUERYX.ERR"), "SP QUERYX < W1ABC " + request.substr(request.find('\n')));
  EXPECT_FALSE(server_has("QUERYX.IN"));

  // Mended, the sysop answers what was kept.
  const std::string notice = robustness::read_file(import_file());
  EXPECT_EQ(run_drovik_fbb("--retry"), 0);
  EXPECT_EQ(robustness::read_file(import_file()), notice + drovik_reply(request));
  EXPECT_FALSE(server_has("QUERYX.ERR"));
  EXPECT_FALSE(server_has("QUERYX.IN"));
  EXPECT_EQ(run_drovik_fbb("--retry"), 0);  // nothing left to answer
}

TEST_F(FbbServer, RepliesLeftByAKilledRunGoInWholeAndTheTornRestAside) {
  const std::string whole = "SP K1AAA < QUERYX\r\nAccepted > I\r\n\r\nText\r\n/EX\r\n";
  const std::string torn = "SP K1BBB < QUERYX\r\nAccepted > I\r\n\r\nHalf a rep";
  dir_.write("server/QUERYX.OUT", whole + torn);
  const std::string request = fbb_request("W1ABC", "I");
  EXPECT_EQ(serve(request), 0);
  EXPECT_EQ(robustness::read_file(import_file()), whole + drovik_reply(request));
  EXPECT_EQ(server_file("QUERYX.CUT"), torn);
}

// The check a sysop runs before going live, by both programs, on the same
// server directory: it says what it found and changes nothing.
TEST_F(FbbServer, TheSetUpCheckSaysWhatItFoundAndChangesNothing) {
  const auto listing = [&] {
    std::string names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      names += entry.path().string() + " " +
               (entry.is_regular_file() ? std::to_string(entry.file_size()) : "") + "\n";
    }
    return names;
  };
  const std::string output = dir_.path() + "/check.out";
  const auto check = [&](const std::string& program) {
    const std::string command =
        "cd " + robustness::quoted(sdir_) + " && PATH=" + robustness::quoted(dir_.path() + "/bin") +
        ":$PATH exec " + program + " --check </dev/null >" + robustness::quoted(output);
    return robustness::run_command(command).status;
  };
  const std::string before = listing();
  for (const std::string& program : {robustness::quoted(kDrovik), std::string("./drovik-fbb")}) {
    EXPECT_EQ(check(program), 0) << program;
    const std::string said = robustness::read_file(output);
    fs::remove(output);
    EXPECT_NE(said.find("ok      FBB: server QUERYX runs " + sdir_ + "/drovik-fbb\n"),
              std::string::npos)
        << said;
    EXPECT_TRUE(said.ends_with("\nThe set-up works.\n")) << said;
    EXPECT_EQ(listing(), before) << program;
  }
  dir_.write("server/DROVIK.CFG", "N0BBS\r\nYPSERVER\r\n \r\nHLOOKUP.YP\r\n3000\r\n1200\r\n");
  EXPECT_EQ(check(robustness::quoted(kDrovik)), 1);
  EXPECT_NE(robustness::read_file(output).find("error   DROVIK.CFG: the reply sender \"YPSERVER\""),
            std::string::npos);
}

// A full disk, as a limit on the size of every file written: a run that
// cannot move its request out of QUERYX.IN says so in the sysop's message,
// and --retry answers it from there, then what QUERYX.ERR keeps.
TEST_F(FbbServer, ARequestLeftInTheRequestFileIsNamedThereAndRetried) {
  const std::string kept = "SP QUERYX < K1KEPT \nI\n" + std::string(2020, 'k') + "\n/EX\n";
  dir_.write("server/QUERYX.ERR", kept);
  const std::string request = fbb_request("W1ABC", "S MA");
  // Its reply of some 3000 bytes does not fit, nor does the copy after the
  // kept request.
  EXPECT_EQ(serve(request, "", "ulimit -f 4"), 10);
  const std::string notice = robustness::read_file(import_file());
  EXPECT_NE(system_tests::replace_all(notice, sdir_, "SDIR")
                .find("\r\nThe request is kept in SDIR/QUERYX.IN\r\n"
                      "and FBB keeps its message to QUERYX; drovik-fbb --retry answers it.\r\n"),
            std::string::npos)
      << notice;
  EXPECT_EQ(server_file("QUERYX.ERR"), kept);
  EXPECT_NE(said_on_stderr().find("drovik-fbb: drovik ended with exit status 2:\n"),
            std::string::npos)
      << said_on_stderr();

  EXPECT_EQ(run_drovik_fbb("--retry"), 0);
  // Each answered once, the one left in QUERYX.IN first. (The trailer line
  // rotates from reply to reply, so the replies are counted, not compared.)
  const std::string imported = robustness::read_file(import_file());
  ASSERT_TRUE(imported.starts_with(notice));
  const std::string replies = imported.substr(notice.size());
  EXPECT_TRUE(replies.starts_with("SP W1ABC < QUERYX\r\nTruncated > S MA\r\n")) << replies;
  EXPECT_EQ(robustness::count(replies, "SP W1ABC < QUERYX\r\n"), 3u) << replies;
  EXPECT_EQ(robustness::count(replies, "SP K1KEPT < QUERYX\r\nAccepted > Information\r\n"), 1u)
      << replies;
  EXPECT_FALSE(server_has("QUERYX.IN"));
  EXPECT_FALSE(server_has("QUERYX.ERR"));
}

// A failed run that answered the first request and then found no room for
// the copy of the second: the retry answers the second only, so the reply
// already in FBB is never sent twice.
TEST_F(FbbServer, ARetryNeverSendsAnImportedReplyAgain) {
  const std::string first = "SP QUERYX < W1ABC \nI\nPlease.\n/EX\n";
  const std::string second = "SP QUERYX < K1DEF \nS MA\n" + std::string(2200, 'b') + "\n/EX\n";
  dir_.write("server/QUERYX.ERR", first + second);
  EXPECT_EQ(run_drovik_fbb("--retry", "", "ulimit -f 4"), 1);
  const std::string first_reply = drovik_reply(first);
  EXPECT_EQ(robustness::read_file(import_file()), first_reply);
  EXPECT_NE(said_on_stderr().find("Not answered: kept again in QUERYX.IN;"), std::string::npos)
      << said_on_stderr();

  EXPECT_EQ(run_drovik_fbb("--retry"), 0);
  const std::string imported = robustness::read_file(import_file());
  ASSERT_TRUE(imported.starts_with(first_reply));
  const std::string replies = imported.substr(first_reply.size());
  EXPECT_EQ(robustness::count(replies, "SP W1ABC < QUERYX\r\n"), 0u) << replies;
  EXPECT_TRUE(replies.starts_with("SP K1DEF < QUERYX\r\nTruncated > S MA\r\n")) << replies;
  EXPECT_FALSE(server_has("QUERYX.ERR"));
}

// Mistyped options are usage errors of both programs, said on standard
// error; nothing is answered or deleted.
TEST_F(FbbServer, AMistypedOptionIsAUsageErrorAndTouchesNothing) {
  dir_.write("server/QUERYX.IN", fbb_request("W1ABC", "S MA"));
  const std::string drovik = robustness::quoted(kDrovik);
  const struct {
    std::string program;
    std::string args;
    std::string said;
  } cases[] = {
      {drovik, "--chek", "drovik: --chek is not an option; see drovik --help\n"},
      {drovik, "-x / QUERYX", "drovik: -x is not an option; see drovik --help\n"},
      {drovik, "--check extra", "drovik: --check takes no other argument; see drovik --help\n"},
      {"./drovik-fbb", "--chek", "drovik-fbb: --chek is not an option; see drovik-fbb --help\n"},
      {"./drovik-fbb", "--retry --chek",
       "drovik-fbb: --chek is not an option; see drovik-fbb --help\n"},
      {"./drovik-fbb", "", "drovik-fbb: no request file given; see drovik-fbb --help\n"},
      {"./drovik-fbb", "--release",
       "drovik-fbb: --release takes one hold file, such as 900; see drovik-fbb --help\n"},
      {"./drovik-fbb", "--release QUERYX",
       "drovik-fbb: QUERYX names no hold file (a number such as 900, for 900.OUT); see "
       "drovik-fbb --help\n"},
      {drovik, "--stats extra", "drovik: --stats takes no other argument; see drovik --help\n"},
  };
  for (const auto& c : cases) {
    const std::string command =
        "cd " + robustness::quoted(sdir_) + " && PATH=" + robustness::quoted(dir_.path() + "/bin") +
        ":$PATH exec " + c.program + " " + c.args + " </dev/null >/dev/null 2>" +
        robustness::quoted(dir_.path() + "/stderr");
    EXPECT_EQ(robustness::run_command(command).status, 2) << c.program << " " << c.args;
    EXPECT_EQ(said_on_stderr(), c.said) << c.program << " " << c.args;
    EXPECT_EQ(server_file("QUERYX.IN"), fbb_request("W1ABC", "S MA"));
    for (const char* name : {"QUERYX.OUT", "QUERYX.ERR", "DROVIK.LOG", "drovik-fbb.log"}) {
      EXPECT_FALSE(server_has(name)) << c.program << " " << c.args << ": " << name;
    }
  }
}

// Without FBBCONF fbbgetconf cannot read FBB's settings: drovik-fbb, whose
// replies would have nowhere to go, calls it an error and nothing else;
// drovik says it did not check FBB.
TEST_F(FbbServer, TheCheckWithoutFbbconfSaysOneThing) {
  dir_.write("bin/fbbgetconf", "#!/bin/sh\n[ -n \"$FBBCONF\" ] || exit 1\nexit 2\n");
  const std::string output = dir_.path() + "/check.out";
  const auto check = [&](const std::string& program) {
    const std::string command = "cd " + robustness::quoted(sdir_) + " && unset FBBCONF && PATH=" +
                                robustness::quoted(dir_.path() + "/bin") + ":$PATH exec " +
                                program + " --check </dev/null >" + robustness::quoted(output);
    const int status = robustness::run_command(command).status;
    std::string fbb_lines;
    for (const std::string& line : {robustness::read_file(output)}) {
      std::size_t at = 0;
      while (at < line.size()) {
        const std::size_t end = line.find('\n', at);
        const std::string one = line.substr(at, end - at);
        if (one.find("FBB") != std::string::npos) fbb_lines += one + "\n";
        at = end == std::string::npos ? line.size() : end + 1;
      }
    }
    return std::make_pair(status, fbb_lines);
  };
  EXPECT_EQ(check("./drovik-fbb"),
            std::make_pair(1, std::string("error   FBB: FBBCONF is not set and fbbgetconf finds "
                                          "no settings in /etc/ax25/fbb/fbb.conf: replies would "
                                          "have nowhere to go (FBB sets FBBCONF for its servers; "
                                          "set it as FBB has it to check by hand)\n")));
  EXPECT_EQ(check(robustness::quoted(kDrovik)),
            std::make_pair(0, std::string("ok      FBB: FBBCONF is not set and "
                                          "/etc/ax25/fbb/fbb.conf gives no settings, so FBB's "
                                          "settings were not read; not checked\n")));
}

}  // namespace
