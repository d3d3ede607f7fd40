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

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class FbbServer : public ::testing::Test {
 protected:
  void SetUp() override {
    sdir_ = dir_.path() + "/server";
    for (const char* name :
         {"DROVIK.CFG", "DROVIK.REP", "DROVIK.TRL", "HLOOKUP.YP", "ROTATE.TRL", "TESSEL.CFG"}) {
      fs::create_directories(sdir_);
      fs::copy_file(kExamples + "/bbs/" + name, sdir_ + "/" + name);
    }
    fs::create_symlink(kDrovikFbb, sdir_ + "/drovik-fbb");
    fs::create_directories(dir_.path() + "/data/mail");
    dir_.write("bin/fbbgetconf",
               "#!/bin/sh\n"
               "[ \"$1\" = -a ] || exit 1\n"
               "printf 's serv\\tQUERYX  drovik-fbb   Yellow pages\\n'\n"
               "printf 's sdir\\t%s\\n' '" +
                   sdir_ +
                   "'\n"
                   "printf 's impo\\t%s\\n' '" +
                   import_file() +
                   "'\n"
                   "printf 's syso\\tN0SYS\\n'\n");
    ::chmod((dir_.path() + "/bin/fbbgetconf").c_str(), 0755);
  }

  std::string import_file() const { return dir_.path() + "/data/mail/mail.in"; }
  std::string input_file() const { return dir_.path() + "/data/l_serv01.in"; }

  // Runs drovik-fbb on `request` as FBB would; returns its exit status.
  int serve(const std::string& request, const std::string& env = "") {
    dir_.write("data/l_serv01.in", request);
    return run_drovik_fbb(robustness::quoted(input_file()), env);
  }

  int run_drovik_fbb(const std::string& args, const std::string& env = "") {
    const std::string command =
        "cd " + robustness::quoted(sdir_) +
        " && exec </dev/null >&- && PATH=" + robustness::quoted(dir_.path() + "/bin") +
        ":$PATH DROVIK_PROGRAM=" + robustness::quoted(kDrovik) +
        " XDG_RUNTIME_DIR=" + robustness::quoted(dir_.path()) + " " + env + " exec ./drovik-fbb " +
        args;
    return robustness::run_command(command).status;
  }

  std::string server_file(const std::string& name) const {
    return robustness::read_file(sdir_ + "/" + name);
  }
  bool server_has(const std::string& name) const { return fs::exists(sdir_ + "/" + name); }

  // What drovik alone leaves in QUERYX.OUT for `request` with the blank
  // after the sender that its header rule needs.
  std::string drovik_reply(const std::string& request) {
    ScratchDir copy;
    for (const auto& entry : fs::directory_iterator(kExamples + "/bbs")) {
      if (entry.path().filename() != "QUERYX.IN") fs::copy(entry.path(), copy.path());
    }
    const std::size_t end = request.find('\n');
    copy.write("QUERYX.IN", request.substr(0, end) + " " + request.substr(end));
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
  EXPECT_EQ(replace_all(robustness::read_file(import_file()), sdir_, "SDIR"),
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
            "and FBB keeps its message to QUERYX.\r\n"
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

}  // namespace
