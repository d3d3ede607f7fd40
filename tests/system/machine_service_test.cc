// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The machine's callsign service, started as its unit starts it but on a
// scratch socket directory (CALLSIGN_SYSTEM_SOCKET_DIR): how the programs
// find it beside a service of their own user, and whom it answers. The
// request server's check (`drovik --check`) is the client: it says which
// service answered, and where. Users and groups are switched with setpriv
// where the tests run as root (made-up ids: no account is made), and those
// cases are skipped elsewhere.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/testing/scripted_callsign_service.h"
#include "processes.h"

namespace {

namespace fs = std::filesystem;
using system_tests::base_environment;
using system_tests::contains;
using system_tests::eventually;
using system_tests::read_file;
using system_tests::spawn;
using system_tests::wait_for_exit;

const std::string kCallsignd = CALLSIGND_PROGRAM;
const std::string kDrovik = DROVIK_PROGRAM;
const std::string kTestdata = CALLSIGND_TESTDATA;
const std::string kSetpriv = "/usr/bin/setpriv";

// Made-up ids for the service's user and group and for its callers.
constexpr unsigned kServiceUser = 61001;
constexpr unsigned kServiceGroup = 61000;
constexpr unsigned kMember = 61002;
constexpr unsigned kStranger = 61003;

// `args` run as `uid` with primary group `gid` and supplementary `groups`
// (through setpriv); as they are when `uid` is empty.
std::vector<std::string> as_user(std::vector<std::string> args, std::optional<unsigned> uid,
                                 unsigned gid = 0, std::string groups = "") {
  if (!uid && gid == 0) return args;
  std::vector<std::string> line = {kSetpriv, "--regid=" + std::to_string(gid)};
  if (uid) line.push_back("--reuid=" + std::to_string(*uid));
  line.push_back(groups.empty() ? "--clear-groups" : "--groups=" + groups);
  line.push_back("--");
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

// A scratch directory every test user can read, with the fixture database,
// a BBS directory for the check and this user's runtime directory.
class MachineServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0755));
    fs::create_directories(path("bbs"));
    ASSERT_EQ(0, ::mkdir(path("user").c_str(), 0700));
    env_ = base_environment();
    env_.push_back("XDG_RUNTIME_DIR=" + path("user"));
    env_.push_back("CALLSIGN_SYSTEM_SOCKET_DIR=" + system_dir());
    const std::vector<std::string> import = {kCallsignd,
                                             "import",
                                             "uls",
                                             kTestdata + "/EN.dat",
                                             kTestdata + "/HD.dat",
                                             kTestdata + "/AM.dat",
                                             "--as-of",
                                             "2025-01-01",
                                             "--db",
                                             db_};
    ASSERT_EQ(0, wait_for_exit(spawn(import, env_, dir_.path(), "/dev/null", path("import.err"))))
        << read_file(path("import.err"));
    fs::permissions(path("db"), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    for (const auto& entry : fs::directory_iterator(path("db"))) {
      ASSERT_EQ(0, ::chmod(entry.path().c_str(), 0644));
    }
  }

  void TearDown() override { started_.stop_all(HasFailure()); }

  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  std::string system_dir() const { return path("system"); }
  std::string system_socket() const { return system_dir() + "/mpx-99.sock"; }
  std::string user_socket() const { return path("user") + "/callsign-service/mpx-99.sock"; }

  // Starts `callsignd serve --foreground` with `args` (as `as_user` makes
  // it) and waits up to 5 seconds for its "listening on" line.
  pid_t serve(const std::vector<std::string>& args, const std::string& log) {
    std::vector<std::string> line = {kCallsignd, "serve", "--foreground", "--db", db_};
    line.insert(line.end(), args.begin(), args.end());
    return start(line, log);
  }
  pid_t start(const std::vector<std::string>& line, const std::string& log) {
    const pid_t pid = started_.start(line, env_, dir_.path(), path(log));
    EXPECT_TRUE(eventually([&] { return contains(read_file(path(log)), "listening on "); }))
        << read_file(path(log));
    return pid;
  }

  static int terminate(pid_t pid) {
    ::kill(pid, SIGTERM);
    return wait_for_exit(pid, std::chrono::seconds(5));
  }

  // The check's line about the callsign service, run as `as_user` makes it.
  std::string service_line(std::optional<unsigned> uid = std::nullopt, unsigned gid = 0,
                           const std::string& groups = "") {
    const std::string out = path("check.out");
    wait_for_exit(spawn(as_user({kDrovik, "--check"}, uid, gid, groups), env_, path("bbs"), out,
                        path("check.err")));
    const std::string text = read_file(out);
    const std::size_t at = text.find("callsign service: ");
    if (at == std::string::npos) return "no line in: " + text + read_file(path("check.err"));
    return text.substr(at, text.find('\n', at) - at);
  }
  std::string machine_answers() const {
    return "callsign service: the machine's service answers at " + system_socket();
  }
  static bool unanswered(const std::string& line) {
    return line.starts_with("callsign service: no answer at ");
  }

  common::testing::ShortTempDir dir_;
  std::string db_ = dir_.path() + "/db/callsigns.db";
  std::vector<std::string> env_;
  system_tests::StartedPrograms started_;
};

TEST_F(MachineServiceTest, ProgramsFindThisUsersServiceFirstThenTheMachines) {
  EXPECT_TRUE(unanswered(service_line()));
  const pid_t machine = serve({"--system"}, "machine.log");
  struct stat st;
  ASSERT_EQ(0, ::stat(system_socket().c_str(), &st));
  EXPECT_EQ(0660u, st.st_mode & 0777) << "the group may call";
  EXPECT_EQ(::getegid(), st.st_gid);
  ASSERT_EQ(0, ::stat(system_dir().c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 07777);
  EXPECT_TRUE(service_line().starts_with(machine_answers())) << service_line();

  // A service of this user starts beside the machine's, and is preferred.
  const pid_t own = serve({}, "own.log");
  EXPECT_TRUE(service_line().starts_with("callsign service: this user's service answers at " +
                                         user_socket()))
      << service_line();
  EXPECT_EQ(0, terminate(own));
  EXPECT_TRUE(service_line().starts_with(machine_answers())) << service_line();
  EXPECT_EQ(0, terminate(machine));
  EXPECT_FALSE(fs::exists(system_socket()));
  EXPECT_TRUE(unanswered(service_line()));
}

TEST_F(MachineServiceTest, MachinesSocketDirectoryThatOthersCanWriteIsRefused) {
  ASSERT_EQ(0, ::mkdir(system_dir().c_str(), 0777));
  ASSERT_EQ(0, ::chmod(system_dir().c_str(), 0777));
  const std::vector<std::string> line = {kCallsignd, "serve", "--foreground",
                                         "--system", "--db",  db_};
  EXPECT_EQ(1, wait_for_exit(spawn(line, env_, dir_.path(), "/dev/null", path("serve.err"))));
  EXPECT_TRUE(contains(read_file(path("serve.err")), "can be written by others"))
      << read_file(path("serve.err"));
}

// Root, the service's own user and the members of its group are answered
// (the group primary or supplementary); nobody else. A client answers to a
// service only of its own user, root or the system user callsignd, so a
// service run by a stranger is not asked.
TEST_F(MachineServiceTest, AnswersRootItsUserAndItsGroupOnly) {
  if (::geteuid() != 0 || ::access(kSetpriv.c_str(), X_OK) != 0) {
    GTEST_SKIP() << "switching users needs root and setpriv";
  }
  const std::string group = std::to_string(kServiceGroup);
  struct Caller {
    const char* who;
    std::optional<unsigned> uid;
    unsigned gid;
    std::string groups;
    bool answered;
  };
  // The service as root in the group, as systemd's socket appears to its
  // callers (its credentials are systemd's).
  {
    const pid_t pid = start(as_user({kCallsignd, "serve", "--foreground", "--system", "--db", db_},
                                    std::nullopt, kServiceGroup),
                            "root.log");
    const Caller callers[] = {
        {"root", std::nullopt, 0, "", true},
        {"a member", kMember, kMember, group, true},
        {"a member by its primary group", kMember, kServiceGroup, "", true},
        {"a stranger", kStranger, kStranger, "", false},
        {"a stranger in other groups", kStranger, kStranger, "61004,61005", false},
    };
    for (const Caller& c : callers) {
      const std::string line = service_line(c.uid, c.gid, c.groups);
      if (c.answered) {
        EXPECT_TRUE(line.starts_with(machine_answers())) << c.who << ": " << line;
      } else {
        EXPECT_TRUE(unanswered(line)) << c.who << ": " << line;
      }
    }
    // The socket's mode keeps strangers out before the service sees them;
    // opened to everybody, the service still answers only its group.
    ASSERT_EQ(0, ::chmod(system_socket().c_str(), 0666));
    EXPECT_TRUE(unanswered(service_line(kStranger, kStranger))) << service_line(kStranger);
    EXPECT_TRUE(service_line(kMember, kMember, group).starts_with(machine_answers()));
    EXPECT_TRUE(contains(read_file(path("root.log")),
                         "refused a connection from a user outside the service's group"));
    EXPECT_EQ(0, terminate(pid));
  }
  // The service as a user of its own that is not callsignd: its own user
  // asks it, nobody else trusts it.
  // Its directory made for it (root's service's left), as systemd makes it.
  fs::remove_all(system_dir());
  ASSERT_EQ(0, ::mkdir(system_dir().c_str(), 0755));
  ASSERT_EQ(0, ::chown(system_dir().c_str(), kServiceUser, kServiceGroup));
  const pid_t pid = start(as_user({kCallsignd, "serve", "--foreground", "--system", "--db", db_},
                                  kServiceUser, kServiceGroup),
                          "user.log");
  const Caller callers[] = {
      {"its own user", kServiceUser, kServiceGroup, "", true},
      {"a member", kMember, kMember, group, false},
      {"root", std::nullopt, 0, "", false},
  };
  for (const Caller& c : callers) {
    const std::string line = service_line(c.uid, c.gid, c.groups);
    if (c.answered) {
      EXPECT_TRUE(line.starts_with(machine_answers())) << c.who << ": " << line;
    } else {
      EXPECT_TRUE(unanswered(line)) << c.who << ": " << line;
    }
  }
  EXPECT_EQ(0, terminate(pid));
}

}  // namespace
