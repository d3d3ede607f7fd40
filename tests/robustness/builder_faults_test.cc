// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The real builder replacing a BBS's HLOOKUP.KX under the faults of the
// field: killed at any moment of a build, and a callsign service that hangs
// in the middle of it. The BBS's old lookup file always survives, as
// HLOOKUP.KX untouched or as HLOOKUP.BAK, and a hung service costs no more
// than the 2-second limit of a call.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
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

// Starts corvane in the current directory with the key H (replace
// HLOOKUP.KX) on standard input and its screen to /dev/null, the callsign
// service looked for under `runtime_dir`. The key comes from a file there,
// not a pipe, so that the process started is corvane itself, which a kill
// then reaches.
pid_t start_corvane(const std::string& runtime_dir) {
  const std::string keys = runtime_dir + "/keys";
  std::ofstream(keys, std::ios::binary) << "H";
  return robustness::start_command("XDG_RUNTIME_DIR=" + robustness::quoted(runtime_dir) + " exec " +
                                   robustness::quoted(kCorvane) + " <" + robustness::quoted(keys) +
                                   " >/dev/null 2>&1");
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

TEST_F(BuilderFaults, KillAtAnyMomentKeepsTheOldLookupFile) {
  start_service({});
  const std::string original = directory(6000);
  dir_.write("HLOOKUP.KX", original);
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(0, wait_for(start_corvane(runtime_.path())));
  const auto clean_run = Clock::now() - start;

  std::mt19937 rng(11);
  for (int trial = 0; trial < 30; ++trial) {
    for (const std::string& name : dir_.files()) ::unlink(name.c_str());
    dir_.write("HLOOKUP.KX", original);
    const pid_t pid = start_corvane(runtime_.path());
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(clean_run) *
                                std::uniform_int_distribution<int>(0, 100)(rng) / 100);
    ::kill(pid, SIGKILL);
    wait_for(pid);
    const bool untouched = dir_.exists("HLOOKUP.KX") && dir_.read("HLOOKUP.KX") == original;
    const bool kept = dir_.exists("HLOOKUP.BAK") && dir_.read("HLOOKUP.BAK") == original;
    EXPECT_TRUE(untouched || kept) << "trial " << trial;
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
  // The one hung call, and the build around it; far from a hang.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(0u, dir_.read("ERROR.LOG").find("*** Corvane *** Execution error # 68\r\n"));
  EXPECT_EQ(original, dir_.read("HLOOKUP.BAK"));
  EXPECT_EQ((std::vector<std::string>{"ERROR.LOG", "HL.KX", "HLOOKUP.BAK", "HLOOKUP.KX"}),
            dir_.files());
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
  EXPECT_EQ(original, dir_.read("HLOOKUP.BAK"));
  // The records written before the service went are there: the first
  // stations in sorted order, the K calls that asked it.
  EXPECT_TRUE(dir_.read("HLOOKUP.KX").starts_with("K100000 "));
}

}  // namespace
