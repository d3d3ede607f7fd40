// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The set-up check on real scratch directories: what it reports for a
// working set-up, each fault that would stop runs or lose replies, the
// size rules a sysop may not mean, FBB's server line and import file, and
// that it changes no file.

#include "drovik/setup_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "common/dos_names.h"
#include "common/testing/map_environment.h"
#include "common/testing/scratch_dir.h"

namespace drovik {
namespace {

using common::testing::ScratchDir;
using Severity = Finding::Severity;

// Six values, ended as DOS ends its lines. The names with backslashes reach the files in DATA
// through the DOS file system that check() builds.
const std::string kConfig = "N0BBS\r\nQUERYX\r\nDATA\\\r\nDATA\\HLOOKUP.YP\r\n3000\r\n1200\r\n";

// Answers the installation check with a fixed value, or with nothing when told that no service is
// there, so the set-up check runs without a socket.
class FakeTransport final : public common::CallsignTransport {
 public:
  explicit FakeTransport(bool installed) : installed_(installed) {}
  std::optional<std::uint16_t> check(std::uint8_t) override {
    if (!installed_) return std::nullopt;
    return std::uint16_t{0xFF01};
  }
  std::optional<std::string> request(std::uint8_t, std::string_view, std::size_t size) override {
    return std::string(size, ' ');
  }

 private:
  bool installed_;
};

// fbbgetconf as FBB installs it: prints `settings`, or fails without them.
class FakeFbbgetconf final : public common::ProcessRunner {
 public:
  // May be changed between two checks of one test, as it is read anew at every run.
  std::optional<std::string> settings;
  common::ProcessResult run(const std::vector<std::string>& argv, std::chrono::milliseconds,
                            std::size_t) override {
    common::ProcessResult result;
    // Another program gets the result as it was constructed, with no output, so the set-up check
    // cannot find settings by running something else.
    if (argv.empty() || argv[0] != "fbbgetconf") return result;
    result.outcome = common::ProcessResult::Outcome::kExited;
    // A failing fbbgetconf still exits normally, with status 1 and a message as its output. The
    // set-up check must not take that message for settings.
    result.status = settings ? 0 : 1;
    result.output = settings.value_or("Cannot open fbb configuration file\n");
    return result;
  }
};

// Starts each test from a set-up that works, which the test then spoils. The tests use bare file
// names, which rest on the scratch directory being the current one.
class SetupCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("DROVIK.CFG", kConfig);
    dir_.write("DATA/HLOOKUP.YP", "K1AAA       .W1BBS.#EMA.MA.USA.NOAM  { BOSTON MA 02134 }\r\n");
    dir_.write("DATA/DROVIK.REP", "Information\r\n");
  }

  SetupReport check(std::map<std::string, std::string> env = {}) {
    const auto posix = common::make_posix_file_system();
    const auto files = common::make_dos_file_system(*posix);
    // Holds just what the test passes in, so a FBBCONF set on the machine that runs the tests has
    // no influence.
    common::testing::MapEnvironment environment(std::move(env));
    // The platform keeps references, so the file systems and the environment are locals that live
    // until the check returns. fbb_required keeps its default of false, as for a program that runs
    // without FBB.
    CheckPlatform platform{*files, transport_, environment, fbbgetconf_};
    return check_setup(platform);
  }

  // The findings of one severity, one a line.
  static std::string lines_of(const SetupReport& report, Severity severity) {
    std::string text;
    for (const Finding& finding : report.findings) {
      if (finding.severity == severity) text += finding.text + "\n";
    }
    return text;
  }

  ScratchDir dir_;
  // Installed unless a test assigns another one, so the other tests see no warning about
  // greetings.
  FakeTransport transport_{true};
  FakeFbbgetconf fbbgetconf_;
};

TEST_F(SetupCheck, AWorkingSetUpHasNothingToSayAndChangesNoFile) {
  // Taken before the check, to be compared with what is there after it.
  const std::vector<std::string> before = dir_.files();
  const SetupReport report = check();
  EXPECT_TRUE(report.works());
  EXPECT_EQ(lines_of(report, Severity::kError), "");
  EXPECT_EQ(lines_of(report, Severity::kWarning), "");
  EXPECT_EQ(dir_.files(), before);
  const std::string text = format_report(report);
  EXPECT_NE(text.find("ok      DROVIK.CFG: BBS call \"N0BBS\", reply sender \"QUERYX\", data "
                      "directory \"DATA\\\", lookup file \"DATA\\HLOOKUP.YP\", size limit 3000, "
                      "part size 1200\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("ok      callsign service: this user's service answers at "),
            std::string::npos)
      << text;
  // The newline in front shows that the verdict stands on a line of its own.
  EXPECT_TRUE(text.ends_with("\nThe set-up works.\n")) << text;
}

TEST_F(SetupCheck, FaultsThatStopRunsOrLoseRepliesAreErrors) {
  struct Case {
    std::string name;
    std::function<void(ScratchDir&)> spoil;
    std::string error;
  };
  // Each case breaks one thing and leaves the rest working, so that exactly one error is reported.
  // The case of four values has six lines, two of them empty, which are not counted.
  const Case cases[] = {
      {"no DROVIK.CFG", [](ScratchDir&) { ::unlink("DROVIK.CFG"); }, "DROVIK.CFG: not found in "},
      {"four values",
       [](ScratchDir& d) { d.write("DROVIK.CFG", "N0BBS\r\nQUERYX\r\n\r\nA\r\nB\r\n\r\n"); },
       "DROVIK.CFG: holds 4 of its six values"},
      {"reply sender over 6",
       [](ScratchDir& d) {
         // Written in lower case, while the expected message has YPSERVER: the configuration's
         // reader upper-cases the sender.
         d.write("DROVIK.CFG", "N0BBS\r\nypserver\r\nDATA\\\r\nDATA\\HLOOKUP.YP\r\n0\r\n0\r\n");
       },
       "DROVIK.CFG: the reply sender \"YPSERVER\" has 8 characters: FBB drops every reply"},
      {"reply sender of two words",
       [](ScratchDir& d) {
         // "YP SRV" is six characters long, so its length is allowed and the blank is the only
         // fault.
         d.write("DROVIK.CFG", "N0BBS\r\nYP SRV\r\nDATA\\\r\nDATA\\HLOOKUP.YP\r\n0\r\n0\r\n");
       },
       "holds a blank"},
      {"data directory missing",
       [](ScratchDir& d) {
         // The lookup file stays in DATA, where it can still be read, so the missing directory is
         // the one error.
         d.write("DROVIK.CFG", "N0BBS\r\nQUERYX\r\nNODIR\\\r\nDATA\\HLOOKUP.YP\r\n0\r\n0\r\n");
       },
       "data directory \"NODIR\\\""},
      {"lookup file missing", [](ScratchDir&) { ::unlink("DATA/HLOOKUP.YP"); },
       "lookup file \"DATA\\HLOOKUP.YP\" cannot be read"},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so one case's damage does not reach the next. It takes the
    // place of the fixture's as the current directory while it lives.
    ScratchDir dir;
    dir.write("DROVIK.CFG", kConfig);
    dir.write("DATA/HLOOKUP.YP", "K1AAA\r\n");
    dir.write("DATA/DROVIK.REP", "Information\r\n");
    c.spoil(dir);
    const SetupReport report = check();
    EXPECT_FALSE(report.works()) << c.name;
    EXPECT_NE(lines_of(report, Severity::kError).find(c.error), std::string::npos)
        << c.name << "\n"
        << format_report(report);
    // The singular "error" matches a count of one alone, so this also shows that the fault caused
    // no second error.
    EXPECT_NE(format_report(report).find(" error: runs would fail or lose replies.\n"),
              std::string::npos);
  }
}

TEST_F(SetupCheck, SizeRulesASysopMayNotMeanAreWarnings) {
  dir_.write("TESSEL.CFG",
             "; rules\r\n"
             "LOCAL 2000 *2\r\n"
             ".#NNJ. THRESHOLD 900\r\n"
             ".CAN.NOAM\r\n"
             ".#EMA. 900 HOLD\r\n"
             "\r\n"
             ".#NYC. 500\r\n");
  const SetupReport report = check();
  EXPECT_TRUE(report.works());
  // The whole text is compared, not searched, so an extra warning would fail the test as well.
  EXPECT_EQ(lines_of(report, Severity::kWarning),
            "TESSEL.CFG line 3: \".#NNJ. THRESHOLD 900\": no part size after the key \".#NNJ.\", "
            "so the part size of DROVIK.CFG is used\n"
            "TESSEL.CFG line 3: \"THRESHOLD\" holds the letters HOLD: replies to these senders "
            "are held for the sysop\n"
            "TESSEL.CFG line 4: \".CAN.NOAM\" has no key: it matches every sender, so no rule "
            "after it is used\n");

  // An empty line in the middle is a rule too, and matches every sender.
  dir_.write("TESSEL.CFG", ".#NNJ. 900\r\n\r\n.CAN.NOAM 800 *3\r\n");
  EXPECT_NE(
      lines_of(check(), Severity::kWarning).find("line 2: an empty line: it matches every sender"),
      std::string::npos);
  // The same rules without the empty line: nothing matches every sender now, so the factor on the
  // last line reaches the senders no rule matched and is warned about.
  dir_.write("TESSEL.CFG", ".#NNJ. 900\r\n.CAN.NOAM 800 *3\r\n");
  EXPECT_EQ(lines_of(check(), Severity::kWarning),
            "TESSEL.CFG line 2, the last: its \"*\" factor also applies to every sender no rule "
            "matches\n");
}

TEST_F(SetupCheck, NoCallsignServiceTurnsGreetingsOffButARunWorks) {
  transport_ = FakeTransport(false);
  // An empty folder name is the machine's own.
  const SetupReport report =
      check({{"XDG_RUNTIME_DIR", "/run/user/7"}, {"CALLSIGN_SYSTEM_SOCKET_DIR", ""}});
  EXPECT_TRUE(report.works());
  // Both socket paths are named, so the sysop sees where a service was looked for. Being the whole
  // text, it also shows that nothing else is warned about.
  EXPECT_EQ(lines_of(report, Severity::kWarning),
            "callsign service: no answer at /run/user/7/callsign-service/mpx-99.sock (this "
            "user's) nor at /run/callsign-service/mpx-99.sock (the machine's): replies go out "
            "without greetings by name\n");
}

TEST_F(SetupCheck, UnderFbbTheServerLineAndTheImportFileAreChecked) {
  // The link leads to a program that exists and can be executed. It resolves to another name, so
  // the server line is recognised here by the link's own name.
  ASSERT_EQ(0, ::symlink("/bin/true", "drovik-fbb"));
  ::mkdir("mail", 0755);
  const std::string here = dir_.path();
  // Builds the output of fbbgetconf, a name and a tab before each value, with the two paths the
  // steps below vary.
  const auto settings = [&](const std::string& server_dir, const std::string& import) {
    return "s serv\tQUERYX  drovik-fbb   Yellow pages\ns sdir\t" + server_dir + "\ns impo\t" +
           import + "\ns syso\tN0SYS\n";
  };

  fbbgetconf_.settings = settings(here, here + "/mail/mail.in");
  SetupReport report = check();
  EXPECT_TRUE(report.works()) << format_report(report);
  EXPECT_NE(
      lines_of(report, Severity::kOk).find("FBB: server QUERYX runs " + here + "/drovik-fbb\n"),
      std::string::npos);
  ASSERT_TRUE(report.fbb);
  EXPECT_EQ(report.fbb->sysop, "N0SYS");

  // The directory nomail was not made, so the import file could not be created there.
  fbbgetconf_.settings = settings(here, here + "/nomail/mail.in");
  report = check();
  EXPECT_FALSE(report.works());
  EXPECT_NE(lines_of(report, Severity::kError).find("the import file"), std::string::npos);

  // The program cannot be resolved in a directory that does not exist, but its name still matches.
  // The report therefore says it is missing, not that there is no server line.
  fbbgetconf_.settings = settings("/nonexistent", here + "/mail/mail.in");
  EXPECT_NE(lines_of(check(), Severity::kError).find("/nonexistent/drovik-fbb, which is missing"),
            std::string::npos);

  // The one server runs wp.sh, which matches neither by its name nor by what it resolves to.
  fbbgetconf_.settings =
      "s serv\tWP  ./wp.sh\ns sdir\t" + here + "\ns impo\t" + here + "/mail/mail.in\n";
  EXPECT_NE(
      lines_of(check(), Severity::kWarning).find("no server line of fbb.conf runs drovik-fbb"),
      std::string::npos);

  fbbgetconf_.settings.reset();
  // Without settings FBBCONF decides: when it is set the failure is an error, and when it is not
  // FBB merely goes unchecked and the set-up still works.
  EXPECT_FALSE(check({{"FBBCONF", "/etc/fbb.conf"}}).works());
  EXPECT_TRUE(check().works());
}

}  // namespace
}  // namespace drovik
