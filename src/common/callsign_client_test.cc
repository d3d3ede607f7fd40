// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the callsign service client, through the real socket transport
// against the scripted service double: where the socket is looked for, the
// identifier rule, the installation check, misbehaving services and the
// request layouts.

#include "common/callsign_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/numbers.h"
#include "common/service_reply.h"
#include "common/testing/map_environment.h"
#include "common/testing/scripted_callsign_service.h"

namespace common {
namespace {

using testing::MapEnvironment;
using testing::ReceivedFrame;
using testing::ScriptedCallsignService;
using testing::ServiceFault;
using testing::ServiceScript;

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// A service directory under a short scratch XDG_RUNTIME_DIR, with the
// environment and transport of a client running as this process's user.
class CallsignClientTest : public ::testing::Test {
 protected:
  CallsignClientTest()
      : env_({{"XDG_RUNTIME_DIR", dir_.path()},
              {"CALLSIGN_SYSTEM_SOCKET_DIR", dir_.path() + "/system"}},
             ::getuid()) {}

  std::string socket_path(std::uint8_t id = kDefaultServiceId) const {
    return service_socket_path(env_, id);
  }
  std::unique_ptr<ScriptedCallsignService> start(ServiceScript script,
                                                 std::uint8_t id = kDefaultServiceId) {
    return std::make_unique<ScriptedCallsignService>(socket_path(id), std::move(script));
  }
  bool installed() { return service_installed(*transport_, kDefaultServiceId); }
  std::optional<std::string> request(std::string_view bytes, std::size_t reply_size) {
    return call_service(*transport_, kDefaultServiceId, bytes, reply_size);
  }
  // A transport that gives up soon, for services that never answer in full.
  void use_short_deadline() {
    transport_ = make_socket_transport(env_, std::chrono::milliseconds(200));
  }

  testing::ShortTempDir dir_;
  MapEnvironment env_;
  std::unique_ptr<CallsignTransport> transport_ = make_socket_transport(env_);
};

TEST(CallsignSocketPath, FollowsRuntimeDirThenTempDir) {
  struct Case {
    std::optional<std::string> runtime_dir;
    std::optional<std::string> temp_dir;
    std::uint8_t id;
    std::string expected;
  } const cases[] = {
      {"/run/user/1000", "/var/tmp", 0x99, "/run/user/1000/callsign-service/mpx-99.sock"},
      {std::nullopt, std::nullopt, 0x99, "/tmp/callsign-service-1000/mpx-99.sock"},
      {"", std::nullopt, 0x60, "/tmp/callsign-service-1000/mpx-60.sock"},
      {std::nullopt, "/var/tmp", 0x0A, "/var/tmp/callsign-service-1000/mpx-0A.sock"},
      {"", "", 0xFE, "/tmp/callsign-service-1000/mpx-FE.sock"},
  };
  for (const Case& c : cases) {
    MapEnvironment env({}, 1000);
    if (c.runtime_dir) env.set("XDG_RUNTIME_DIR", *c.runtime_dir);
    if (c.temp_dir) env.set("TMPDIR", *c.temp_dir);
    EXPECT_EQ(c.expected, service_socket_path(env, c.id)) << c.expected;
  }
}

TEST(CallsignSocketPath, MachinesUnderRunUnlessNamed) {
  MapEnvironment env({{"XDG_RUNTIME_DIR", "/run/user/1000"}}, 1000);
  env.unset("CALLSIGN_SYSTEM_SOCKET_DIR");
  EXPECT_EQ("/run/callsign-service/mpx-99.sock", system_socket_path(env, 0x99));
  env.set("CALLSIGN_SYSTEM_SOCKET_DIR", "");
  EXPECT_EQ("/run/callsign-service/mpx-60.sock", system_socket_path(env, 0x60));
  env.set("CALLSIGN_SYSTEM_SOCKET_DIR", "/srv/sockets");
  EXPECT_EQ("/srv/sockets/mpx-0A.sock", system_socket_path(env, 0x0A));
  EXPECT_EQ("/run/user/1000/callsign-service/mpx-0A.sock", service_socket_path(env, 0x0A))
      << "this user's socket stays where it was";
}

TEST_F(CallsignClientTest, ThisUsersServiceFirstThenTheMachines) {
  const std::string machine = system_socket_path(env_, kDefaultServiceId);
  EXPECT_FALSE(installed());
  EXPECT_FALSE(transport_->answered_at());
  {
    const auto system = std::make_unique<ScriptedCallsignService>(machine, ServiceScript{});
    EXPECT_TRUE(installed());
    EXPECT_EQ(machine, transport_->answered_at().value_or(""));
    testing::leave_dead_socket(socket_path());
    EXPECT_TRUE(installed()) << "a dead socket of this user's is passed over";
    EXPECT_EQ(machine, transport_->answered_at().value_or(""));
    const auto own = start({});
    EXPECT_TRUE(installed());
    EXPECT_EQ(socket_path(), transport_->answered_at().value_or(""));
    EXPECT_EQ(1u, own->frames().size());
  }
  EXPECT_FALSE(installed());
  EXPECT_FALSE(transport_->answered_at()) << "no answer, no place";
}

TEST(CallsignServiceId, RoundsTheTextAndFallsBackToDefault) {
  struct Case {
    const char* text;
    std::uint8_t expected;
  } const cases[] = {
      {"", 0x99},      {"0", 0x99},     {"-5", 0x99},  {"abc", 0x99},  {"153", 0x99},
      {"96", 0x60},    {"  96x", 0x60}, {"0.4", 0x99}, {"0.5", 0x01},  {"2.5", 0x03},
      {"255.4", 0xFF}, {"255.5", 0x99}, {"300", 0x99}, {"-0.5", 0x99}, {"1e2", 0x64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, service_id_from_text(c.text)) << '"' << c.text << '"';
  }
  EXPECT_EQ(0x99, read_service_id(MapEnvironment())) << "SAMAPI unset";
}

TEST_F(CallsignClientTest, InstalledOnlyForAlOneAndNonZeroAh) {
  struct Case {
    std::uint16_t ax;
    bool installed;
  } const cases[] = {{0x9901, true}, {0x9900, false}, {0x99FF, false}, {0x0001, false}};
  for (const Case& c : cases) {
    ServiceScript script;
    script.check_ax = c.ax;
    const auto service = start(script);
    EXPECT_EQ(c.installed, installed()) << std::hex << c.ax;
  }
}

TEST_F(CallsignClientTest, CheckSendsEmptyFrameWithAlZero) {
  const auto service = start({});
  ASSERT_TRUE(installed());
  const std::vector<ReceivedFrame> frames = service->frames();
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ(0x9900, frames[0].ax);
  EXPECT_EQ(0, frames[0].reply_size);
  EXPECT_EQ("", frames[0].request);
}

TEST_F(CallsignClientTest, NotInstalledWithoutListeningService) {
  EXPECT_FALSE(installed()) << "no socket at all";
  testing::leave_dead_socket(socket_path());
  EXPECT_FALSE(installed()) << "a socket file nobody listens on";
}

// Serves the default script at `path` from a child process running as
// `uid`, while `body` runs in the parent.
void serve_as_user(const std::string& path, unsigned uid, const std::function<void()>& body) {
  int ready[2];
  int done[2];
  ASSERT_EQ(0, ::pipe(ready));
  ASSERT_EQ(0, ::pipe(done));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(done[1]);
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(1);
    try {
      ScriptedCallsignService service(path, {});
      (void)!::write(ready[1], "r", 1);
      char byte;
      (void)!::read(done[0], &byte, 1);  // until the parent is through
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char byte;
  const bool serving = ::read(ready[0], &byte, 1) == 1;
  EXPECT_TRUE(serving) << "the child could not listen";
  if (serving) body();
  ::close(done[1]);
  ::close(ready[0]);
  ::waitpid(child, nullptr, 0);
}

TEST_F(CallsignClientTest, ServiceOfAnotherUserIsNotTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a service as another user";
  constexpr unsigned kNobody = 65534;
  // Let the other user reach the socket directory.
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0755));
  const std::string directory = dir_.path() + "/callsign-service";
  ASSERT_EQ(0, ::mkdir(directory.c_str(), 0777));
  ASSERT_EQ(0, ::chmod(directory.c_str(), 0777));

  serve_as_user(socket_path(), kNobody, [&] {
    EXPECT_FALSE(installed()) << "peer runs as another user";
    MapEnvironment as_nobody({{"XDG_RUNTIME_DIR", dir_.path()}}, kNobody);
    EXPECT_TRUE(service_installed(*make_socket_transport(as_nobody), kDefaultServiceId))
        << "peer runs as the client's own user";
  });
}

TEST_F(CallsignClientTest, IdentifierSelectsSocketAndAx) {
  env_.set("SAMAPI", "96");
  const std::uint8_t id = read_service_id(env_);
  const auto default_service = start({});
  EXPECT_FALSE(service_installed(*transport_, id));

  const auto service = start({}, 0x60);
  ASSERT_TRUE(service_installed(*transport_, id));
  call_service(*transport_, id, opening_request(), kOpeningReplySize);
  const std::vector<ReceivedFrame> frames = service->frames();
  ASSERT_EQ(2u, frames.size());
  EXPECT_EQ(0x6000, frames[0].ax);
  EXPECT_EQ(0x6001, frames[1].ax);
}

TEST_F(CallsignClientTest, UsesTempDirWithoutRuntimeDir) {
  env_.unset("XDG_RUNTIME_DIR");
  env_.set("TMPDIR", dir_.path());
  const std::string path =
      dir_.path() + "/callsign-service-" + format_integer(::getuid()) + "/mpx-99.sock";
  const auto service = std::make_unique<ScriptedCallsignService>(path, ServiceScript{});
  EXPECT_TRUE(installed());
}

TEST_F(CallsignClientTest, RequestCarriesFrameAndReturnsWholeBuffer) {
  ServiceScript script;
  script.replies["N0CALL"] = "N0CALL";
  const auto service = start(script);
  const std::optional<std::string> reply = request(call_sign_request("N0CALL"), kCallSignReplySize);
  EXPECT_EQ("N0CALL" + blanks(594), reply);

  const std::vector<ReceivedFrame> frames = service->frames();
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ(0x9901, frames[0].ax);
  EXPECT_EQ(600, frames[0].reply_size);
  EXPECT_EQ(call_sign_request("N0CALL"), frames[0].request);
}

TEST_F(CallsignClientTest, ServiceThatHangsCountsAsAbsent) {
  use_short_deadline();
  ServiceScript script;
  script.fault = ServiceFault::kHang;
  const auto service = start(script);
  EXPECT_FALSE(installed());
  EXPECT_EQ(std::nullopt, request(call_sign_request("N0CALL"), 600));
}

TEST_F(CallsignClientTest, CutAnswerIsDiscardedWhole) {
  ServiceScript script;
  script.replies["N0CALL"] = "N0CALL MARY";
  script.fault = ServiceFault::kCloseAfter;
  script.fault_bytes = 1;
  {
    const auto service = start(script);
    EXPECT_FALSE(installed()) << "half an AX";
  }
  script.fault_bytes = 2 + 599;
  const auto service = start(script);
  EXPECT_EQ(std::nullopt, request(call_sign_request("N0CALL"), 600)) << "one byte missing";
}

TEST_F(CallsignClientTest, ShortReplyLeftOpenIsDiscarded) {
  use_short_deadline();
  ServiceScript script;
  script.replies["N0CALL"] = "N0CALL MARY";
  script.fault = ServiceFault::kShortReply;
  script.fault_bytes = 1;
  const auto service = start(script);
  EXPECT_EQ(std::nullopt, request(call_sign_request("N0CALL"), 600));
}

TEST_F(CallsignClientTest, AnswerWithAnotherAxIsNoAnswer) {
  ServiceScript script;
  script.replies["N0CALL"] = "N0CALL MARY";
  for (const int ax : {0x9900, 0x9902, 0x0001, 0x0000}) {
    script.request_ax = static_cast<std::uint16_t>(ax);
    const auto service = start(script);
    EXPECT_EQ(std::nullopt, request(call_sign_request("N0CALL"), 600)) << std::hex << ax;
  }
}

// A kept connection that a service closed while it idled is made again,
// but one whose answer ran out of time is a failing service: the call ends
// there, after one deadline, not two.
TEST_F(CallsignClientTest, KeptConnectionOutOfTimeIsNotTriedAgain) {
  transport_ = make_socket_transport(env_, std::chrono::milliseconds(200), Connections::kKept);
  ServiceScript script;
  script.replies["N0CALL"] = "N0CALL MARY";
  script.fault = ServiceFault::kShortReply;
  script.fault_bytes = 1;
  const auto service = start(script);
  ASSERT_TRUE(installed());
  EXPECT_EQ(std::nullopt, request(call_sign_request("N0CALL"), 600));
  EXPECT_EQ(1u, service->connections());
}

TEST(CallsignRequests, LayoutsAreByteExact) {
  EXPECT_EQ(std::string("\x03"), opening_request());

  const std::string call = call_sign_request("N0CALL");
  EXPECT_EQ(std::string("\x04\0\0\0\0?N0CALL", 12) + blanks(500) + std::string(1, '\0'), call);
  EXPECT_EQ(6u + 6u + 501u, call.size());

  const std::string postal_tail = std::string(4, '\0') + blanks(50) + std::string(1, '\0');
  EXPECT_EQ(std::string("\x15\0\0\0"
                        "01101",
                        9) +
                postal_tail,
            postal_code_request("01101"));
  EXPECT_EQ(std::string("\x15\0\0\0"
                        "123  ",
                        9) +
                postal_tail,
            postal_code_request("123"));
  EXPECT_EQ(std::string("\x15\0\0\0"
                        "K1A0B",
                        9) +
                postal_tail,
            postal_code_request("K1A0B1"));
  EXPECT_EQ(64u, postal_code_request("").size());
}

// A long run of calls, as the builder makes them, costs one connection when
// the transport keeps it; a service that went away is found again.
TEST_F(CallsignClientTest, KeptConnectionServesCallAfterCall) {
  ServiceScript script;
  script.replies["W1AW"] = "W1AW HIRAM";
  for (const Connections connections : {Connections::kOnePerCall, Connections::kKept}) {
    transport_ = make_socket_transport(env_, kCallDeadline, connections);
    {
      const auto service = start(script);
      for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(installed());
        EXPECT_EQ(
            0u,
            request(call_sign_request("W1AW"), kCallSignReplySize).value_or("").find("W1AW HIRAM"));
      }
      EXPECT_EQ(connections == Connections::kKept ? 1u : 10u, service->connections());
    }
    const auto restarted = start(script);
    EXPECT_TRUE(installed());
    EXPECT_EQ(1u, restarted->connections());
  }
}

}  // namespace
}  // namespace common

namespace common {
namespace {

// A window as the builder sends one: call-sign requests with a postal-code
// request among them.
std::vector<WindowCall> mixed_window() {
  return {{call_sign_request("W1AW"), kCallSignReplySize},
          {postal_code_request("01101"), kPostalCodeReplySize},
          {call_sign_request("N0CALL"), kCallSignReplySize},
          {call_sign_request("K1ABC"), kCallSignReplySize}};
}

// How many calls of `replies` have an answer before the first without
// one, checking that none follows that one.
std::size_t answered_in_order(const WindowReplies& replies) {
  std::size_t answered = 0;
  while (answered < replies.size() && replies[answered]) ++answered;
  for (std::size_t i = answered; i < replies.size(); ++i) EXPECT_FALSE(replies[i]) << i;
  return answered;
}

// A window goes out whole before its answers are read; a service that
// fails part-way leaves the calls from its first unanswered one without
// answer, and the connection is made again for the next window.
TEST_F(CallsignClientTest, WindowAnswersInOrderUpToTheFirstUnanswered) {
  ServiceScript good;
  good.replies["W1AW"] = "W1AW HIRAM";
  good.replies["N0CALL"] = "N0CALL MARY";
  const struct {
    const char* name;
    ServiceFault fault;
    std::size_t fault_from_frame;
    std::size_t fault_bytes;
    std::optional<std::size_t> dies_after;
    std::size_t answered;
  } cases[] = {
      {"answered well", ServiceFault::kNone, 0, 0, std::nullopt, 4},
      {"dies after two answers", ServiceFault::kNone, 0, 0, 2, 2},
      {"third answer short", ServiceFault::kShortReply, 2, 1, std::nullopt, 2},
      {"second answer cut", ServiceFault::kCloseAfter, 1, 50, std::nullopt, 1},
      {"hangs at the third", ServiceFault::kHang, 2, 0, std::nullopt, 2},
      // The call-sign answers first: the postal-code request reads the
      // start of one of them, and from there the answers do not frame.
      {"longest replies first", ServiceFault::kLongestFirst, 0, 0, std::nullopt, 2},
  };
  for (const auto& c : cases) {
    transport_ = make_socket_transport(env_, std::chrono::milliseconds(300), Connections::kKept);
    ServiceScript script = good;
    script.fault = c.fault;
    script.fault_from_frame = c.fault_from_frame;
    script.fault_bytes = c.fault_bytes;
    script.dies_after = c.dies_after;
    const auto service = start(script);
    const WindowReplies replies =
        call_service_window(*transport_, kDefaultServiceId, mixed_window());
    ASSERT_EQ(4u, replies.size()) << c.name;
    EXPECT_EQ(c.answered, answered_in_order(replies)) << c.name;
    // The service that reorders got every request before it answered one.
    if (c.fault == ServiceFault::kLongestFirst) {
      EXPECT_EQ(4u, service->frames().size()) << c.name;
    }
    EXPECT_EQ(1u, service->connections()) << c.name;
    if (c.answered > 0) {
      EXPECT_EQ(0u, replies[0]->find("W1AW HIRAM")) << c.name;
    }
    if (c.answered == 4) {
      EXPECT_EQ(blanks(kPostalCodeReplySize), *replies[1]);
      EXPECT_EQ(0u, replies[2]->find("N0CALL MARY"));
      EXPECT_EQ(blanks(kCallSignReplySize), *replies[3]);
    }
  }
}

// A reply of another AX is no answer, and none after it is either.
TEST_F(CallsignClientTest, WindowAnsweredWithAnotherAxHasNoAnswer) {
  transport_ = make_socket_transport(env_, kCallDeadline, Connections::kKept);
  ServiceScript script;
  script.request_ax = 0x9902;
  const auto service = start(script);
  EXPECT_EQ(0u,
            answered_in_order(call_service_window(*transport_, kDefaultServiceId, mixed_window())));
}

// More requests than one write carries go in several, all on the one
// connection, their answers in order.
TEST_F(CallsignClientTest, LongWindowGoesInPiecesOnOneConnection) {
  transport_ = make_socket_transport(env_, kCallDeadline, Connections::kKept);
  ServiceScript script;
  std::vector<WindowCall> calls;
  for (int i = 0; i < 300; ++i) {
    const std::string call = "K" + format_integer(1000 + i);
    script.replies[call] = call + " STATION";
    calls.push_back({call_sign_request(call), kCallSignReplySize});
  }
  const auto service = start(script);
  const WindowReplies replies = call_service_window(*transport_, kDefaultServiceId, calls);
  ASSERT_EQ(300u, answered_in_order(replies));
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(0u, replies[i]->find("K" + format_integer(1000 + i) + " STATION")) << i;
  }
  EXPECT_EQ(1u, service->connections());
  EXPECT_EQ(300u, service->frames().size());
}

// A kept connection whose service is still there answers the check itself,
// with what the service answered the first; one whose service went asks
// again, and a service that is gone is not installed.
TEST_F(CallsignClientTest, KeptConnectionAnswersTheCheckWhileItsServiceIsThere) {
  transport_ = make_socket_transport(env_, kCallDeadline, Connections::kKept);
  ServiceScript script;
  script.check_ax = 0x9901;
  {
    const auto service = start(script);
    for (int i = 0; i < 5; ++i) {
      ASSERT_TRUE(installed());
      ASSERT_TRUE(request(call_sign_request("W1AW"), kCallSignReplySize));
    }
    // One check frame, five requests.
    EXPECT_EQ(6u, service->frames().size());
    EXPECT_EQ(1u, service->connections());
  }
  EXPECT_FALSE(installed());
  script.check_ax = 0x9900;  // a service that says it is not there
  const auto restarted = start(script);
  EXPECT_FALSE(installed());
  EXPECT_FALSE(installed());
  EXPECT_EQ(1u, restarted->frames().size());
}

}  // namespace
}  // namespace common
