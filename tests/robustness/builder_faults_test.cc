// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The real builder replacing a BBS's HLOOKUP.KX under the faults of the
// field: killed at any moment of a build and run again, failing build after
// failing build, two builds at once, the request server reading the lookup
// file during a build, and a callsign service that hangs, answers short or
// goes in the middle of it. The lookup file and its .BAK are always as they
// were before the build or as a whole build left them, and a failing
// service costs no more than the 2-second limit of one call.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "common/callsign_client.h"
#include "common/numbers.h"
#include "common/testing/map_environment.h"
#include "common/testing/scratch_dir.h"
#include "common/testing/scripted_callsign_service.h"
#include "program_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using common::testing::ScriptedCallsignService;
using common::testing::ServiceFault;
using common::testing::ServiceScript;

const std::string kCorvane = CORVANE_PROGRAM;
const std::string kDrovik = DROVIK_PROGRAM;

// Starts corvane in the current directory with the key `key` (H replaces
// HLOOKUP.KX) on standard input, its screen to /dev/null and its standard
// error to `runtime_dir`/stderr, the callsign service looked for under
// `runtime_dir`. The key comes from a file there, not a pipe, so that the
// process started is corvane itself, which a kill then reaches.
pid_t start_corvane(const std::string& runtime_dir, const std::string& key = "H") {
  const std::string keys = runtime_dir + "/keys";
  std::ofstream(keys, std::ios::binary) << key;
  return robustness::start_command("XDG_RUNTIME_DIR=" + robustness::quoted(runtime_dir) + " exec " +
                                   robustness::quoted(kCorvane) + " <" + robustness::quoted(keys) +
                                   " >/dev/null 2>" + robustness::quoted(runtime_dir + "/stderr"));
}

// Every file of the current directory with its bytes.
std::map<std::string, std::string> snapshot(const common::testing::ScratchDir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : dir.files()) files[name] = dir.read(name);
  return files;
}

// The files a build in progress has, which no build leaves behind.
bool has_builder_leftovers(const common::testing::ScratchDir& dir) {
  return dir.exists("CORVANE.NEW") || dir.exists("CORVANE.OLD") || dir.exists("CORVANE.LCK");
}

int wait_for(pid_t pid) { return robustness::wait_for(pid).status; }

// A directory of `count` stations, a third of them with place data to ask.
std::string directory(int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    const char* prefix = i % 3 == 0 ? "K" : "X";
    lines += prefix + common::format_integer(100000 + i) + ".W1BBS.#EMA.MA.USA.NOAM\r\n";
  }
  return lines;
}

class BuilderFaults : public ::testing::Test {
 protected:
  void start_service(ServiceScript script) {
    service_ = std::make_unique<ScriptedCallsignService>(
        common::service_socket_path(env_, common::kDefaultServiceId), std::move(script));
  }

  common::testing::ShortTempDir runtime_;
  common::testing::MapEnvironment env_{{{"XDG_RUNTIME_DIR", runtime_.path()}}, ::getuid()};
  common::testing::ScratchDir dir_;
  std::unique_ptr<ScriptedCallsignService> service_;
};

// Killed at a random moment, then run again with the service gone, as a
// cron job would: HLOOKUP.KX is the old file (with no .BAK, or with the old
// file kept as .BAK when the kill came between the build's last two
// renames), or the whole new one with the old one as HLOOKUP.BAK; the
// failing rerun changes neither and clears what the killed build left.
TEST_F(BuilderFaults, KillAtAnyMomentThenAFailingRerunKeepsTheOldLookupFile) {
  start_service({});
  const std::string original = directory(6000);
  dir_.write("HLOOKUP.KX", original);
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(0, wait_for(start_corvane(runtime_.path())));
  const auto clean_run = Clock::now() - start;
  const std::string built = dir_.read("HLOOKUP.KX");

  std::mt19937 rng(11);
  for (int trial = 0; trial < 30; ++trial) {
    for (const std::string& name : dir_.files()) ::unlink(name.c_str());
    dir_.write("HLOOKUP.KX", original);
    start_service({});
    const pid_t pid = start_corvane(runtime_.path());
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(clean_run) *
                                std::uniform_int_distribution<int>(0, 100)(rng) / 100);
    ::kill(pid, SIGKILL);
    wait_for(pid);
    const bool before = dir_.exists("HLOOKUP.KX") && dir_.read("HLOOKUP.KX") == original &&
                        !dir_.exists("HLOOKUP.BAK");
    const bool after = dir_.exists("HLOOKUP.KX") && dir_.read("HLOOKUP.KX") == built &&
                       dir_.exists("HLOOKUP.BAK") && dir_.read("HLOOKUP.BAK") == original;
    // Killed between its last two renames: the old file is kept as .BAK
    // already and still holds the name; the new one is a leftover.
    const bool between = dir_.exists("HLOOKUP.KX") && dir_.read("HLOOKUP.KX") == original &&
                         dir_.exists("HLOOKUP.BAK") && dir_.read("HLOOKUP.BAK") == original;
    EXPECT_TRUE(before || after || between) << "trial " << trial;

    service_.reset();
    const std::string output = dir_.read("HLOOKUP.KX");
    const std::optional<std::string> backup =
        dir_.exists("HLOOKUP.BAK") ? std::optional(dir_.read("HLOOKUP.BAK")) : std::nullopt;
    EXPECT_EQ(2, wait_for(start_corvane(runtime_.path()))) << "trial " << trial;
    EXPECT_EQ(output, dir_.read("HLOOKUP.KX")) << "trial " << trial;
    EXPECT_EQ(backup,
              dir_.exists("HLOOKUP.BAK") ? std::optional(dir_.read("HLOOKUP.BAK")) : std::nullopt)
        << "trial " << trial;
    EXPECT_FALSE(has_builder_leftovers(dir_)) << "trial " << trial;
  }
}

// The service down for two weeks of nightly builds: each build fails, and
// the lookup file and its .BAK stay byte for byte as they were, for the
// BBS's own HLOOKUP.KX and for HLOOKUP.YP alike.
TEST_F(BuilderFaults, FailingBuildsOneAfterAnotherKeepTheLookupFileAndItsBak) {
  const std::string input = directory(300);
  const struct {
    const char* key;
    const char* output;
  } cases[] = {{"Y", "HLOOKUP.YP"}, {"H", "HLOOKUP.KX"}};
  for (const auto& c : cases) {
    for (const std::string& name : dir_.files()) ::unlink(name.c_str());
    dir_.write("HLOOKUP.KX", input);
    if (std::string(c.output) != "HLOOKUP.KX") {
      dir_.write(c.output, "K100000     .W1BBS.#EMA.MA.USA.NOAM  261201\r\n");
    }
    dir_.write("HLOOKUP.BAK", "an older generation\r\n");
    const std::string output = dir_.read(c.output);
    for (int run = 0; run < 3; ++run) {
      EXPECT_EQ(2, wait_for(start_corvane(runtime_.path(), c.key))) << c.key << " run " << run;
      EXPECT_EQ(output, dir_.read(c.output)) << c.key << " run " << run;
      EXPECT_EQ("an older generation\r\n", dir_.read("HLOOKUP.BAK")) << c.key << " run " << run;
      EXPECT_EQ(input, dir_.read("HLOOKUP.KX")) << c.key << " run " << run;
      EXPECT_FALSE(has_builder_leftovers(dir_)) << c.key << " run " << run;
    }
  }
}

// A second build while one runs (here: waiting at its menu) says so on
// standard error and ends with status 1, touching no file; the first one
// then builds undisturbed.
TEST_F(BuilderFaults, SecondBuildAtOnceStopsWithoutTouchingAFile) {
  dir_.write("HLOOKUP.KX", "4X1ZZ.4X4BBS.ISR.MDLE\r\nXE1AA.XE1BBS.MEX.NOAM\r\n");
  dir_.write("HLOOKUP.YP", "the old lookup file\r\n");
  const std::string keys = runtime_.path() + "/menu";
  ASSERT_EQ(0, ::mkfifo(keys.c_str(), 0600));
  // Read and write, so that opening it waits for no reader.
  const int menu = ::open(keys.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_LE(0, menu);
  const std::string screen = runtime_.path() + "/screen";
  const pid_t first = robustness::start_command("exec " + robustness::quoted(kCorvane) + " <" +
                                                robustness::quoted(keys) + " >" +
                                                robustness::quoted(screen) + " 2>&1");
  for (int i = 0; i < 2000 && robustness::read_file(screen).find("<Q>uit ?") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(std::string::npos, robustness::read_file(screen).find("<Q>uit ?"));
  const auto before = snapshot(dir_);

  EXPECT_EQ(1, wait_for(start_corvane(runtime_.path(), "Y")));
  EXPECT_EQ(before, snapshot(dir_));
  EXPECT_NE(std::string::npos, robustness::read_file(runtime_.path() + "/stderr")
                                   .find("corvane: another build is running in this directory"));

  ASSERT_EQ(1, ::write(menu, "Y", 1));
  ::close(menu);
  EXPECT_EQ(0, wait_for(first));
  EXPECT_EQ("4X1ZZ       .4X4BBS.ISR.MDLE  ", dir_.read("HLOOKUP.YP").substr(0, 30));
  EXPECT_EQ("the old lookup file\r\n", dir_.read("HLOOKUP.BAK"));
  EXPECT_FALSE(has_builder_leftovers(dir_));
}

// The request server answering while the lookup file it reads is rebuilt:
// every reply is the one the old file gives or the one the new file gives,
// never one from half a file.
TEST_F(BuilderFaults, RequestServerDuringARebuildReadsAWholeLookupFile) {
  ServiceScript script;
  // The last station in sorted order lives in a town of its own.
  script.answer = [](std::string_view request) -> std::string {
    if (request[0] != '\x04') return std::string("\x01", 1);
    const std::string call(request.substr(6, request.find(' ', 6) - 6));
    std::string reply(600, ' ');
    reply.replace(0, call.size(), call);
    const std::string town = call == "K105997" ? "LASTTOWN" : "BOSTON";
    reply.replace(120, town.size() + 1, town + '\0');
    reply.replace(141, 3, std::string("MA") + '\0');
    reply.replace(144, 6, std::string("02134") + '\0');
    return reply;
  };
  start_service(script);
  dir_.write("HLOOKUP.KX", directory(6000));
  dir_.write("DROVIK.CFG", "N0BBS\r\nQUERYX\r\n \r\nHLOOKUP.YP\r\n3000\r\n1200\r\n");
  dir_.write("DROVIK.TRL", "");
  dir_.write("HLOOKUP.YP", "K105997     .W1BBS.#EMA.MA.USA.NOAM  { LASTTOWN MA 02134 } 261201\r\n");
  const std::string request =
      "SP QUERYX < W1AW $1\r\nC LASTTOWN\r\nR:261221/2301Z @:W1BBS.#EMA.MA.USA.NOAM\r\n/EX\r\n";
  // One request answered from the lookup file as it stands: the reply.
  const auto ask = [&] {
    dir_.write("QUERYX.IN", request);
    EXPECT_EQ(
        0,
        robustness::run_command("exec " + robustness::quoted(kDrovik) + " >/dev/null 2>&1").status);
    std::string reply = dir_.read("QUERYX.OUT");
    ::unlink("QUERYX.OUT");
    return reply;
  };
  const std::string old_reply = ask();

  const pid_t build = start_corvane(runtime_.path(), "Y");
  std::vector<std::string> replies;
  int status = -1;
  for (int i = 0; i < 400; ++i) {
    replies.push_back(ask());
    const robustness::Poll ended = robustness::try_wait(build);
    if (ended.ended) {
      status = ended.status;
      break;
    }
  }
  if (status < 0) status = wait_for(build);
  ASSERT_EQ(0, status);
  const std::string new_reply = ask();
  ASSERT_NE(old_reply, new_reply);
  int during = 0;
  for (const std::string& reply : replies) {
    EXPECT_TRUE(reply == old_reply || reply == new_reply) << "reply " << during << ":\n" << reply;
    ++during;
  }
}

TEST_F(BuilderFaults, HungServiceEndsTheBuildWithinTheCallLimit) {
  ServiceScript script;
  script.fault = ServiceFault::kHang;
  start_service(script);
  const std::string original = directory(30);
  dir_.write("HLOOKUP.KX", original);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(2, wait_for(start_corvane(runtime_.path())));
  // The one hung call, and the build around it; far from a hang. The old
  // HLOOKUP.KX stays as it was, and no new file is left.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(0u, dir_.read("ERROR.LOG").find("*** Corvane *** Execution error # 68\r\n"));
  EXPECT_EQ(original, dir_.read("HLOOKUP.KX"));
  EXPECT_EQ((std::vector<std::string>{"ERROR.LOG", "HL.KX", "HLOOKUP.KX"}), dir_.files());
}

// A service that answers every request one byte short, and keeps the
// connection open, is a failing service: the build ends at the first
// request with error 68 after one call's time limit, on the one connection
// it made, not record after record.
TEST_F(BuilderFaults, ServiceAnsweringShortEndsTheBuildAtItsFirstRequest) {
  ServiceScript script;
  script.fault = ServiceFault::kShortReply;
  script.fault_bytes = 1;
  start_service(script);
  const std::string original = directory(3000);
  dir_.write("HLOOKUP.KX", original);
  EXPECT_EQ(2, wait_for(start_corvane(runtime_.path())));
  EXPECT_EQ(0u, dir_.read("ERROR.LOG").find("*** Corvane *** Execution error # 68\r\n"));
  EXPECT_EQ(1u, service_->connections());
  EXPECT_EQ(original, dir_.read("HLOOKUP.KX"));
  EXPECT_EQ((std::vector<std::string>{"ERROR.LOG", "HL.KX", "HLOOKUP.KX"}), dir_.files());
  EXPECT_NE(std::string::npos, robustness::read_file(runtime_.path() + "/stderr")
                                   .find("corvane: execution error 68 (Device unavailable)"));
}

TEST_F(BuilderFaults, ServiceKilledMidBuildEndsItWithTheOldFileKept) {
  start_service({});
  const std::string original = directory(6000);
  dir_.write("HLOOKUP.KX", original);
  const pid_t pid = start_corvane(runtime_.path());
  // Gone as soon as the build has begun asking it.
  for (int i = 0; i < 1000 && service_->frames().size() < 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  service_.reset();
  EXPECT_EQ(2, wait_for(pid));
  EXPECT_EQ(0u, dir_.read("ERROR.LOG").find("*** Corvane *** Execution error # 68\r\n"));
  EXPECT_EQ(original, dir_.read("HLOOKUP.KX"));
  EXPECT_EQ((std::vector<std::string>{"ERROR.LOG", "HL.KX", "HLOOKUP.KX"}), dir_.files());
}

}  // namespace

namespace {

// A service that fails inside a window of look-ups, the build's look-ups
// being many at a time on its one connection: the build ends with error
// 68, and the lookup file stays as it was. Every asked station has a ZIP
// code, so the windows after the first carry postal-code requests among
// the call-sign requests.
TEST_F(BuilderFaults, ServiceFailingInsideAWindowEndsTheBuildWithNothingChanged) {
  ServiceScript stations;
  stations.answer = [](std::string_view request) -> std::string {
    if (request[0] != '\x04') return std::string("\0\0\0\0Suffolk\x01", 12);
    const std::string call(request.substr(6, request.find(' ', 6) - 6));
    std::string reply(600, ' ');
    reply.replace(0, call.size(), call);
    reply.replace(120, 7, std::string("BOSTON") + '\0');
    reply.replace(141, 3, std::string("MA") + '\0');
    reply.replace(144, 6, std::string("02134") + '\0');
    return reply;
  };
  const struct {
    const char* name;
    ServiceFault fault;
    std::size_t from_frame;
    std::size_t bytes;
    std::optional<std::size_t> dies_after;
  } cases[] = {
      {"dies after answering part of a window", ServiceFault::kNone, 0, 0, 100},
      {"answers one byte short inside a window", ServiceFault::kShortReply, 100, 1, std::nullopt},
      {"cuts an answer inside a window and closes", ServiceFault::kCloseAfter, 100, 300,
       std::nullopt},
      {"answers a window out of order", ServiceFault::kLongestFirst, 0, 0, std::nullopt},
  };
  const std::string original = directory(3000);
  for (const auto& c : cases) {
    for (const std::string& name : dir_.files()) ::unlink(name.c_str());
    dir_.write("HLOOKUP.KX", original);
    ServiceScript script = stations;
    script.fault = c.fault;
    script.fault_from_frame = c.from_frame;
    script.fault_bytes = c.bytes;
    script.dies_after = c.dies_after;
    start_service(script);
    EXPECT_EQ(2, wait_for(start_corvane(runtime_.path()))) << c.name;
    EXPECT_EQ(0u, dir_.read("ERROR.LOG").find("*** Corvane *** Execution error # 68\r\n"))
        << c.name;
    EXPECT_EQ(original, dir_.read("HLOOKUP.KX")) << c.name;
    EXPECT_EQ((std::vector<std::string>{"ERROR.LOG", "HL.KX", "HLOOKUP.KX"}), dir_.files())
        << c.name;
    EXPECT_NE(std::string::npos, robustness::read_file(runtime_.path() + "/stderr")
                                     .find("corvane: execution error 68 (Device unavailable)"))
        << c.name;
    EXPECT_EQ(1u, service_->connections()) << c.name;
    // The requests went many at a time: the service that reorders got a
    // postal-code request and the call-sign requests after it together.
    if (c.fault == ServiceFault::kLongestFirst) {
      EXPECT_LT(65u, service_->frames().size()) << c.name;
    }
    service_.reset();
  }
}

}  // namespace
