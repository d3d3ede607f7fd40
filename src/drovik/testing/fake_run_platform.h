// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The doubles a test of the request server runs on, held together: the
// posix file system (alone or behind a file layer that fails on command), a
// fake console, a fixed clock and memory probe, a callsign transport (no
// service, or the socket an environment names) and that environment, with
// the drovik::Platform over them.

#pragma once

#include <memory>
#include <utility>

#include "common/callsign_client.h"
#include "common/environment.h"
#include "common/file_system.h"
#include "common/testing/fake_platform.h"
#include "common/testing/fault_file_system.h"
#include "common/testing/map_environment.h"
#include "drovik/platform.h"

namespace drovik::testing {

class FakeRunPlatform {
 public:
  // What the platform's files go through.
  enum class Files { kPosix, kWithFaults };
  // What the platform asks for call signs.
  enum class Callsign { kAbsent, kSocket };

  explicit FakeRunPlatform(
      Files files = Files::kPosix, Callsign callsign = Callsign::kAbsent,
      common::testing::MapEnvironment environment = common::testing::MapEnvironment())
      : env(std::move(environment)),
        socket(callsign == Callsign::kSocket ? common::make_socket_transport(env) : nullptr),
        platform{files == Files::kWithFaults ? static_cast<common::FileSystem&>(faults) : *posix,
                 console,
                 clock,
                 memory,
                 socket ? *socket : static_cast<common::CallsignTransport&>(absent_service),
                 env} {}
  FakeRunPlatform(const FakeRunPlatform&) = delete;
  FakeRunPlatform& operator=(const FakeRunPlatform&) = delete;

  std::unique_ptr<common::FileSystem> posix = common::make_posix_file_system();
  common::testing::FaultFileSystem faults{*posix};  // used with Files::kWithFaults
  common::testing::FakeConsole console;
  common::testing::FixedClock clock;
  common::testing::FixedMemory memory;
  common::testing::AbsentService absent_service;
  common::testing::MapEnvironment env;
  std::unique_ptr<common::CallsignTransport> socket;  // set with Callsign::kSocket
  Platform platform;
};

}  // namespace drovik::testing
