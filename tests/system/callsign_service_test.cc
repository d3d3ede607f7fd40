// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The callsign service in the whole system: the real callsignd imports the
// fixture and example files and serves them on a scratch XDG_RUNTIME_DIR,
// and the real request server and its client steps ask it. Every process is
// started here, waited for with a bound and killed by its pid when a test
// ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "common/byte_text.h"
#include "common/callsign_client.h"
#include "common/dos_names.h"
#include "common/environment.h"
#include "common/numbers.h"
#include "common/service_reply.h"
#include "common/testing/map_environment.h"
#include "common/testing/scripted_callsign_service.h"
#include "drovik/sender_name.h"
#include "drovik/testing/fake_run_platform.h"
#include "processes.h"

namespace callsignd {
namespace {

namespace fs = std::filesystem;
using system_tests::base_environment;
using system_tests::Clock;
using system_tests::contains;
using system_tests::eventually;
using system_tests::read_file;
using system_tests::spawn;
using system_tests::wait_for_exit;

const std::string kCallsignd = CALLSIGND_PROGRAM;
const std::string kDrovik = DROVIK_PROGRAM;
const std::string kTestdata = CALLSIGND_TESTDATA;
const std::string kExamples = CALLSIGND_EXAMPLES;

struct Result {
  int status;
  std::string out;
  std::string err;
};

// A scratch runtime directory, the environment that points at it, and the
// fixture database imported through the command line.
class CallsignServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = base_environment();
    env_.push_back("XDG_RUNTIME_DIR=" + dir_.path());
    // No machine's service is asked in place of the one the test starts.
    env_.push_back("CALLSIGN_SYSTEM_SOCKET_DIR=" + dir_.path() + "/system");
    client_env_.set("XDG_RUNTIME_DIR", dir_.path());
    client_env_.set("CALLSIGN_SYSTEM_SOCKET_DIR", dir_.path() + "/system");
    ASSERT_EQ(0, run({"import", "uls", kTestdata + "/EN.dat", kTestdata + "/HD.dat",
                      kTestdata + "/AM.dat", "--as-of", "2025-01-01", "--db", db_})
                     .status);
    ASSERT_EQ(0, run({"import", "canada", kTestdata + "/amateur_delim.txt", "--db", db_}).status);
    ASSERT_EQ(0, run({"import", "postal", kTestdata + "/US.txt", "--db", db_}).status);
  }

  void TearDown() override { started_.stop_all(HasFailure()); }

  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  std::string socket_path(std::uint8_t id = common::kDefaultServiceId) const {
    return common::service_socket_path(client_env_, id);
  }

  Result run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), kCallsignd);
    if (env.empty()) env = env_;
    const std::string out = path("run.out");
    const std::string err = path("run.err");
    const int status = wait_for_exit(spawn(args, env, dir_.path(), out, err));
    return {status, read_file(out), read_file(err)};
  }

  // The example US files imported into `db` as of a fixed day.
  Result import_examples(const std::string& db) {
    return run({"import", "uls", kExamples + "/callsign/EN.dat", kExamples + "/callsign/HD.dat",
                kExamples + "/callsign/AM.dat", "--as-of", "2026-12-22", "--db", db});
  }

  // Starts a program that the test stops; its standard error goes to `log`.
  pid_t start(const std::vector<std::string>& args, const std::string& log,
              const std::string& cwd = "") {
    return started_.start(args, env_, cwd.empty() ? dir_.path() : cwd, path(log));
  }

  // Starts `callsignd serve --foreground` and waits up to 5 seconds for its
  // "listening on" line.
  pid_t serve(std::vector<std::string> args = {}, const std::string& log = "serve.log") {
    args.insert(args.begin(), {kCallsignd, "serve", "--foreground", "--db", db_});
    const pid_t pid = start(args, log);
    EXPECT_TRUE(eventually([&] { return contains(read_file(path(log)), "listening on "); }))
        << read_file(path(log));
    return pid;
  }

  // Sends SIGTERM and waits for the exit status.
  static int terminate(pid_t pid) {
    ::kill(pid, SIGTERM);
    return wait_for_exit(pid, std::chrono::seconds(5));
  }

  bool installed(std::uint8_t id = common::kDefaultServiceId) {
    const auto transport = common::make_socket_transport(client_env_);
    return common::service_installed(*transport, id);
  }

  common::testing::ShortTempDir dir_;
  std::string db_ = dir_.path() + "/db/callsigns.db";
  std::vector<std::string> env_;
  common::testing::MapEnvironment client_env_{{}, ::getuid()};
  system_tests::StartedPrograms started_;
};

TEST_F(CallsignServiceTest, CommandsAndTheirExitStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_part;
    std::string err_part;
  } const cases[] = {
      {{"query", "k9aaa", "--db", db_}, 0, "first name     JANE\n", ""},
      {{"query", "K9AAA", "--db", db_}, 0, "further place  Hampden\n", ""},
      {{"query", "VE9AAA", "--db", db_}, 0, "postal code    G1A1A1\n", ""},
      {{"query", "N0NE", "--db", db_}, 3, "N0NE: not in the database", ""},
      {{"query", "K9AAA", "--db", path("none.db")}, 1, "", "no callsign database at"},
      {{"serve", "--foreground", "--db", path("none.db")}, 1, "", "no callsign database at"},
      {{"import", "canada", kTestdata + "/US.txt", "--db", db_},
       1,
       "",
       "not the Canadian amateur call sign list"},
      {{"import", "uls", kTestdata + "/EN.dat", "--db", db_}, 1, "", "HD.dat is missing"},
      {{"import", "postal", kTestdata + "/HD.dat", "--db", path("new.db")},
       1,
       "",
       "the database is unchanged"},
      {{"import", "postal", kTestdata + "/US.txt", "--db", db_}, 0, "6 imported, 3 skipped", ""},
      {{"--version"}, 0, "callsignd V2.13A\n", ""},
      {{"--help"}, 0, "import", ""},
      {{}, 2, "", "callsignd: A subcommand is required"},
      {{"import", "uls", "x", "--as-of", "tomorrow"}, 2, "", "--as-of"},
      {{"import", "uls", "x", "--as-of", "2026-02-31"}, 2, "", "--as-of wants a day"},
      {{"import"}, 2, "", "callsignd: kind is required\n"},
      {{"import", "uls"}, 2, "", "callsignd: files is required\n"},
  };
  for (const Case& c : cases) {
    const std::string name = c.args.empty() ? "(none)" : c.args[0] + " " + c.args.back();
    const Result result = run(c.args);
    EXPECT_EQ(c.status, result.status) << name << "\n" << result.err;
    EXPECT_TRUE(contains(result.out, c.out_part)) << name << "\n" << result.out;
    EXPECT_TRUE(contains(result.err, c.err_part)) << name << "\n" << result.err;
    // Every line on standard error is callsignd's own.
    for (std::size_t at = 0; at < result.err.size(); at = result.err.find('\n', at) + 1) {
      EXPECT_EQ(0u, result.err.compare(at, 11, "callsignd: ")) << name << "\n" << result.err;
    }
  }
  EXPECT_FALSE(fs::exists(path("new.db"))) << "a refused import creates no database";
  EXPECT_EQ(0, run({"query", "VE9AAA", "--db", db_}).status)
      << "the refused import changed nothing";
}

TEST_F(CallsignServiceTest, ServesUntilSigtermAndRemovesItsSocket) {
  const pid_t pid = serve();
  EXPECT_TRUE(contains(read_file(path("serve.log")), "listening on " + socket_path() + "\n"));
  struct stat st;
  ASSERT_EQ(0, ::stat(socket_path().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  ASSERT_EQ(0, ::stat(fs::path(socket_path()).parent_path().c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  EXPECT_TRUE(installed());
  EXPECT_EQ(0, terminate(pid));
  EXPECT_FALSE(fs::exists(socket_path()));
  EXPECT_FALSE(installed());
}

// SIGTERM, SIGINT and SIGHUP each end the service in order, whichever of
// its threads the signal meets, while clients hold connections on its
// workers: status 0, its socket removed, "stopped" logged.
TEST_F(CallsignServiceTest, EachStopSignalEndsTheServiceWhileClientsHoldConnections) {
  const struct Case {
    int signal;
    const char* log;
  } cases[] = {{SIGTERM, "sigterm.log"}, {SIGINT, "sigint.log"}, {SIGHUP, "sighup.log"}};
  for (const Case& c : cases) {
    const pid_t pid = serve({}, c.log);
    std::vector<std::unique_ptr<common::CallsignTransport>> held;
    for (int i = 0; i < 6; ++i) {
      held.push_back(common::make_socket_transport(client_env_, common::kCallDeadline,
                                                   common::Connections::kKept));
      EXPECT_TRUE(common::service_installed(*held.back(), common::kDefaultServiceId)) << c.log;
    }
    ::kill(pid, c.signal);
    EXPECT_EQ(0, wait_for_exit(pid, std::chrono::seconds(5))) << c.log;
    EXPECT_FALSE(fs::exists(socket_path())) << c.log;
    EXPECT_TRUE(contains(read_file(path(c.log)), "callsignd: stopped\n")) << c.log;
  }
}

TEST_F(CallsignServiceTest, ReplacesTheStaleSocketOfAKilledInstance) {
  const pid_t first = serve({}, "first.log");
  ::kill(first, SIGKILL);
  wait_for_exit(first);
  ASSERT_TRUE(fs::exists(socket_path())) << "a killed instance leaves its socket";
  EXPECT_FALSE(installed());
  const pid_t second = serve({}, "second.log");
  EXPECT_TRUE(installed());
  EXPECT_TRUE(contains(read_file(path("second.log")), "replaced the stale socket"));
  EXPECT_EQ(0, terminate(second));
}

TEST_F(CallsignServiceTest, RefusesToStartBesideAnInstanceThatAnswers) {
  const pid_t first = serve();
  const Result second = run({"serve", "--foreground", "--db", db_});
  EXPECT_EQ(1, second.status);
  EXPECT_TRUE(contains(second.err, "another")) << second.err;
  EXPECT_TRUE(installed()) << "the first instance keeps serving";
  EXPECT_EQ(0, terminate(first));
}

TEST_F(CallsignServiceTest, ServeInTheBackgroundReturnsOnceListening) {
  const Result result = run({"serve", "--db", db_});
  ASSERT_EQ(0, result.status) << result.err;
  EXPECT_TRUE(installed());
  const std::string marker = "in the background as process ";
  const std::size_t at = result.err.find(marker);
  ASSERT_NE(std::string::npos, at) << result.err;
  const std::string digits = result.err.substr(at + marker.size());
  const auto pid = common::parse_unsigned(digits.substr(0, digits.find('\n')));
  ASSERT_TRUE(pid.has_value()) << result.err;
  ASSERT_EQ(0, ::kill(static_cast<pid_t>(*pid), SIGTERM));
  EXPECT_TRUE(eventually([&] { return !fs::exists(socket_path()); }));
}

TEST_F(CallsignServiceTest, SocketActivationUsesThePassedSocketAndLeavesIt) {
  const std::string activate = "/usr/bin/systemd-socket-activate";
  if (::access(activate.c_str(), X_OK) != 0) GTEST_SKIP() << "no systemd-socket-activate";
  ASSERT_EQ(0, ::mkdir(fs::path(socket_path()).parent_path().c_str(), 0700));
  const pid_t pid =
      start({activate, "-l", socket_path(), kCallsignd, "serve", "--foreground", "--db", db_},
            "activate.log");
  ASSERT_TRUE(eventually([&] { return fs::exists(socket_path()); }));
  // The first call starts the service on the socket it is handed.
  EXPECT_TRUE(eventually([&] { return installed(); }));
  const auto transport = common::make_socket_transport(client_env_);
  EXPECT_EQ(0u, common::call_service(*transport, common::kDefaultServiceId,
                                     common::call_sign_request("K9AAA"), common::kCallSignReplySize)
                    .value_or("")
                    .find("K9AAA"));
  EXPECT_EQ(0, terminate(pid));
  EXPECT_TRUE(contains(read_file(path("activate.log")), "listening on " + socket_path()));
  EXPECT_TRUE(fs::exists(socket_path())) << "a passed socket is never removed";
}

// The first-name window of the service's answer for `call_sign`, empty
// when it does not know it.
std::string first_name_served(const common::testing::MapEnvironment& env,
                              const std::string& call_sign) {
  const auto transport = common::make_socket_transport(env);
  const std::string reply =
      common::call_service(*transport, common::kDefaultServiceId,
                           common::call_sign_request(call_sign), common::kCallSignReplySize)
          .value_or("");
  if (reply.rfind(call_sign, 0) != 0) return "";
  return common::to_upper_ascii(common::reply_field(reply, common::kFirstNameWindow));
}

// A database copied over the served one (the same file, other bytes) or
// moved over it (another file at the path): the service answers from what
// the path holds, at once; an import into the served file is served too,
// and a copy over it after that import meets no stale log.
TEST_F(CallsignServiceTest, ServesTheDatabaseCopiedOrMovedOverItsFile) {
  const std::string examples = path("examples.db");
  ASSERT_EQ(0, import_examples(examples).status);
  const std::string fixture = path("fixture.db");
  fs::copy_file(db_, fixture);
  const pid_t pid = serve();
  const auto served = [&](const std::string& call_sign) {
    return first_name_served(client_env_, call_sign);
  };
  ASSERT_EQ("JANE", served("K9AAA"));
  ASSERT_EQ("", served("W1AW"));

  fs::copy_file(examples, db_, fs::copy_options::overwrite_existing);
  EXPECT_EQ("HIRAM", served("W1AW")) << "copied over";
  EXPECT_EQ("", served("K9AAA")) << "copied over";

  fs::copy_file(fixture, path("moved.db"));
  ASSERT_EQ(0, ::rename(path("moved.db").c_str(), db_.c_str()));
  EXPECT_EQ("JANE", served("K9AAA")) << "moved over";
  EXPECT_EQ("", served("W1AW")) << "moved over";

  ASSERT_EQ(0, import_examples(db_).status);
  EXPECT_EQ("HIRAM", served("W1AW")) << "imported into";
  EXPECT_EQ("ELISE", served("VE9AAA")) << "imported into: the other sources stay";

  fs::copy_file(fixture, db_, fs::copy_options::overwrite_existing);
  EXPECT_EQ("JANE", served("K9AAA")) << "copied over after an import";
  EXPECT_EQ("", served("W1AW")) << "copied over after an import";
  EXPECT_EQ(0, terminate(pid));
}

// The served file moved over again and again while clients on connections
// of their own, which the service spreads over its workers, keep asking:
// every answer is one whole file's, and once the moves stop every
// connection is answered from the last file.
TEST_F(CallsignServiceTest, ClientsOnEveryWorkerFollowTheDatabaseMovedOverItsFile) {
  const std::string examples = path("examples.db");
  ASSERT_EQ(0, import_examples(examples).status);
  const std::string fixture = path("fixture.db");
  fs::copy_file(db_, fixture);
  const pid_t pid = serve();
  constexpr int kClients = 12;
  constexpr int kMoves = 10;
  std::atomic<bool> moving{true};
  std::atomic<int> calls{0};
  std::atomic<int> wrong{0};
  std::atomic<int> last_right{0};
  // The fixture serves K9AAA as JANE and no W1AW; the examples the other way.
  const auto first_name = [](common::CallsignTransport& transport, const std::string& call_sign) {
    const std::string reply =
        common::call_service(transport, common::kDefaultServiceId,
                             common::call_sign_request(call_sign), common::kCallSignReplySize)
            .value_or("?");
    if (reply == std::string(common::kCallSignReplySize, ' ')) return std::string();
    if (reply.rfind(call_sign, 0) != 0) return std::string("?");
    return common::to_upper_ascii(common::reply_field(reply, common::kFirstNameWindow));
  };
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      const auto transport = common::make_socket_transport(client_env_, common::kCallDeadline,
                                                           common::Connections::kKept);
      while (moving.load()) {
        const std::string jane = first_name(*transport, "K9AAA");
        const std::string hiram = first_name(*transport, "W1AW");
        if ((jane != "JANE" && jane != "") || (hiram != "HIRAM" && hiram != "")) ++wrong;
        ++calls;
      }
      // The last move was to the examples.
      if (first_name(*transport, "W1AW") == "HIRAM" && first_name(*transport, "K9AAA") == "") {
        ++last_right;
      }
    });
  }
  for (int move = 0; move < kMoves; ++move) {
    fs::copy_file(move % 2 == 0 ? fixture : examples, path("next.db"),
                  fs::copy_options::overwrite_existing);
    ASSERT_EQ(0, ::rename(path("next.db").c_str(), db_.c_str()));
    // Each move is met by some calls at least.
    const int seen = calls.load();
    EXPECT_TRUE(eventually([&] { return calls.load() >= seen + kClients; }));
  }
  moving = false;
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ(kClients, last_right.load());
  EXPECT_EQ(0, terminate(pid));
}

// The request server's lookup_sender_name, run in this process against the
// real service.
class SenderLookup {
 public:
  explicit SenderLookup(common::testing::MapEnvironment env)
      : fake_(drovik::testing::FakeRunPlatform::Files::kPosix,
              drovik::testing::FakeRunPlatform::Callsign::kSocket, std::move(env)) {}

  std::string name_of(std::string& call_sign) {
    drovik::lookup_sender_name(fake_.platform, call_sign, sender_name_);
    return sender_name_;
  }
  std::string sender_name_ = "Earlier";

 private:
  drovik::testing::FakeRunPlatform fake_;
};

TEST_F(CallsignServiceTest, ClientStepsAgainstTheRealService) {
  const pid_t pid = serve();
  struct Case {
    std::optional<std::string> samapi;
    std::string call_sign;
    std::string name;
    std::string call_sign_after;
  } const cases[] = {
      {std::nullopt, "K9AAA", "Jane", "K9AAA"},
      {"", "K9AAA", "Jane", "K9AAA"},
      {"0", "K9AAA", "Jane", "K9AAA"},
      {"-3", "K9AAA", "Jane", "K9AAA"},
      {"abc", "K9AAA", "Jane", "K9AAA"},
      {"153", "K9AAA", "Jane", "K9AAA"},
      {"300", "K9AAA", "Jane", "K9AAA"},         // above 255: the default
      {std::nullopt, "k9aaa", "Jane", "K9AAA"},  // found, and upper-cased
      {std::nullopt, "AA9JJ", "Mary Ann", "AA9JJ"},
      {std::nullopt, "W9III", "Bartholomew", "W9III"},  // 14 letters served as 11
      {std::nullopt, "VE9AAA", "Elise", "VE9AAA"},
      {std::nullopt, "W9EEE", "", "W9EEE"},  // a club: no first name
      {std::nullopt, "N0NE", "", "N0NE"},
      {"96", "k9aaa", "", "k9aaa"},  // no service on 60h: not installed
  };
  for (const Case& c : cases) {
    common::testing::MapEnvironment env({{"XDG_RUNTIME_DIR", dir_.path()}}, ::getuid());
    if (c.samapi) env.set("SAMAPI", *c.samapi);
    SenderLookup lookup(env);
    std::string call_sign = c.call_sign;
    EXPECT_EQ(c.name, lookup.name_of(call_sign))
        << c.samapi.value_or("unset") << " " << c.call_sign;
    EXPECT_EQ(c.call_sign_after, call_sign) << c.samapi.value_or("unset") << " " << c.call_sign;
  }
  const auto transport = common::make_socket_transport(client_env_);
  EXPECT_EQ(0x9901, transport->check(0x99).value_or(0));

  EXPECT_EQ(0, terminate(pid));
  SenderLookup after_stop(client_env_);
  std::string call_sign = "k9aaa";
  EXPECT_EQ("", after_stop.name_of(call_sign)) << "not installed: no name, not an earlier one";
  EXPECT_EQ("k9aaa", call_sign);
}

TEST_F(CallsignServiceTest, IdentifierFromTheCommandLine) {
  const pid_t pid = serve({"--id", "96"});
  EXPECT_TRUE(fs::exists(socket_path(0x60)));
  EXPECT_TRUE(installed(0x60));
  EXPECT_FALSE(installed(0x99));
  common::testing::MapEnvironment env({{"XDG_RUNTIME_DIR", dir_.path()}, {"SAMAPI", "96"}},
                                      ::getuid());
  std::string call_sign = "K9AAA";
  EXPECT_EQ("Jane", SenderLookup(env).name_of(call_sign));
  const auto transport = common::make_socket_transport(client_env_);
  EXPECT_EQ(0x6001, transport->check(0x60).value_or(0));
  EXPECT_EQ(0, terminate(pid));
}

TEST_F(CallsignServiceTest, FloodOfClientsAllAnswered) {
  const pid_t pid = serve();
  constexpr int kClients = 32;
  constexpr int kCallsEach = 8;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      const auto transport = common::make_socket_transport(client_env_);
      for (int call = 0; call < kCallsEach; ++call) {
        if (!common::service_installed(*transport, common::kDefaultServiceId)) continue;
        const std::string reply =
            common::call_service(*transport, common::kDefaultServiceId,
                                 common::call_sign_request("VA9FFF"), common::kCallSignReplySize)
                .value_or("");
        if (reply.rfind("VA9FFF", 0) == 0) ++answered;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(kClients * kCallsEach, answered.load());
  EXPECT_EQ(0, terminate(pid));
}

// The example BBS directory and the example callsign data, as the demo runs
// them.
class RequestServerTest : public CallsignServiceTest {
 protected:
  void SetUp() override {
    CallsignServiceTest::SetUp();
    db_ = path("example/callsigns.db");
    ASSERT_EQ(0, run({"import", "uls", kExamples + "/callsign/EN.dat",
                      kExamples + "/callsign/HD.dat", kExamples + "/callsign/AM.dat", "--db", db_})
                     .status);
    ASSERT_EQ(
        0,
        run({"import", "canada", kExamples + "/callsign/amateur_delim.txt", "--db", db_}).status);
    bbs_ = path("bbs");
    fs::copy(kExamples + "/bbs", bbs_, fs::copy_options::recursive);
  }

  int run_drovik() {
    const pid_t pid = start({kDrovik}, "drovik.log", bbs_);
    return wait_for_exit(pid);
  }

  std::string bbs_;
};

TEST_F(RequestServerTest, GreetsTheExampleSendersByTheirFirstNames) {
  const pid_t pid = serve();
  EXPECT_EQ(0, run_drovik());
  const std::string replies = read_file(bbs_ + "/QUERYX.OUT") + read_file(bbs_ + "/900.OUT");
  // Searches greet with "Hello", the information file with "Hello,", an
  // unrecognized request with "Sorry,"; KB2DEF's reply is held in 900.OUT.
  for (const char* greeting :
       {"Hello Hiram\r\n", "Hello Alice\r\n", "Hello Xavier\r\n", "Hello Quincy\r\n",
        "Hello Deborah\r\n", "Hello, Elise here", "Hello, Nolan here", "Sorry, Maria\r\n",
        "Hello Theodore\r\n", "Hello, Jerome here", "Hello Wendy\r\n"}) {
    EXPECT_TRUE(contains(replies, greeting)) << greeting;
  }
  EXPECT_FALSE(contains(replies, "Oscar")) << "the former holder of K2TUV";
  const std::string log = read_file(bbs_ + "/DROVIK.LOG");
  for (const char* sender : {"W1AW", "K1ABC", "VE3JKL", "VA2PQR", "N1WXY"}) {
    EXPECT_TRUE(contains(log, sender)) << sender;
  }
  EXPECT_EQ(0, terminate(pid));
}

// Three search requests; the lookup file is a FIFO, so the request server
// waits at the first search, after the first sender's lookup, until the
// test has killed the service.
TEST_F(RequestServerTest, ServiceKilledMidRunLaterRequestsAnsweredWithoutGreeting) {
  const std::string requests =
      "SP QUERYX @ N0BBS < W1AW $2001_W1BBS\r\nS MA\r\n\r\n/EX\r\n"
      "SP QUERYX @ N0BBS < K1ABC $2002_W1BBS\r\nS CT\r\n\r\n/EX\r\n"
      "SP QUERYX @ N0BBS < N2XYZ $2003_N2UPS\r\nS NY\r\n\r\n/EX\r\n";
  std::ofstream(bbs_ + "/QUERYX.IN", std::ios::binary) << requests;
  const std::string lookup = bbs_ + "/HLOOKUP.YP";
  fs::remove(lookup);
  ASSERT_EQ(0, ::mkfifo(lookup.c_str(), 0600));

  const pid_t service = serve();
  const pid_t drovik = start({kDrovik}, "drovik.log", bbs_);
  // Each time the request server opens the lookup file, let it read an
  // empty file; at the first time, kill the service first.
  bool killed = false;
  int status = -1;
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end) {
    const int fd = ::open(lookup.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      if (!killed) {
        ::kill(service, SIGKILL);
        wait_for_exit(service);
        killed = true;
      }
      ::close(fd);
    }
    int raw = 0;
    if (::waitpid(drovik, &raw, WNOHANG) == drovik) {
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(killed);
  EXPECT_EQ(0, status);
  const std::string replies = read_file(bbs_ + "/QUERYX.OUT");
  EXPECT_TRUE(contains(replies, "Hello Hiram\r\n"));
  EXPECT_FALSE(contains(replies, "Hello Alice")) << replies;
  EXPECT_FALSE(contains(replies, "Hello Xavier")) << replies;
  std::size_t messages = 0;
  for (std::size_t at = replies.find("/EX\r\n"); at != std::string::npos;
       at = replies.find("/EX\r\n", at + 1)) {
    ++messages;
  }
  EXPECT_EQ(3u, messages) << "every request answered";
  const std::string log = read_file(bbs_ + "/DROVIK.LOG");
  for (const char* line : {"W1AW", "K1ABC", "N2XYZ"}) EXPECT_TRUE(contains(log, line)) << line;
}

}  // namespace
}  // namespace callsignd
