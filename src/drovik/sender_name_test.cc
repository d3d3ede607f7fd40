// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the sender-name lookup against the scripted callsign service on a
// real socket: the name's capitals, the call sign's letter case, unknown
// senders and a service that is not there.

#include "drovik/sender_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/callsign_client.h"
#include "common/environment.h"
#include "common/testing/map_environment.h"
#include "common/testing/scripted_callsign_service.h"
#include "drovik/testing/fake_run_platform.h"

namespace drovik {
namespace {

using common::testing::ReceivedFrame;
using common::testing::ScriptedCallsignService;
using common::testing::ServiceScript;

// A call-sign reply as the service lays it out: the call sign at the start,
// the first-name window from position 71 holding `name` and then 00h.
std::string reply_naming(const std::string& call_sign, const std::string& name) {
  std::string reply(600, ' ');
  reply.replace(0, call_sign.size(), call_sign);
  // Position 71 counts from one, so the window starts at index 70. As many bytes are replaced as
  // are put in, which keeps the reply at 600: MARY with its 00h takes indexes 70 to 74 and the
  // blanks after them stay.
  reply.replace(70, name.size() + 1, name + '\0');
  return reply;
}

// The lookup works out its socket path from XDG_RUNTIME_DIR. Pointing that at the scratch
// directory makes the lookup and the scripted service meet at one path there.
class SenderNameTest : public ::testing::Test {
 protected:
  SenderNameTest()
      : fake_(testing::FakeRunPlatform::Files::kPosix, testing::FakeRunPlatform::Callsign::kSocket,
              common::testing::MapEnvironment({{"XDG_RUNTIME_DIR", dir_.path()}}, ::getuid())) {}

  void start(ServiceScript script) {
    // The old service has to be gone before the new one is built, since both use the same socket
    // path. Assigning alone would construct the new one while the old one still existed.
    service_.reset();
    service_ = std::make_unique<ScriptedCallsignService>(
        common::service_socket_path(fake_.env, common::kDefaultServiceId), std::move(script));
  }
  void start_knowing(const std::string& call_sign, const std::string& name) {
    ServiceScript script;
    script.replies[call_sign] = reply_naming(call_sign, name);
    start(script);
  }
  // Looks `call_sign` up, leaving the call sign as the lookup left it.
  std::string lookup(std::string& call_sign) {
    lookup_sender_name(fake_.platform, call_sign, sender_name_);
    return sender_name_;
  }

  // Declared before fake_, whose construction reads dir_.path(); members are built in the order of
  // their declaration.
  common::testing::ShortTempDir dir_;
  testing::FakeRunPlatform fake_;
  std::unique_ptr<ScriptedCallsignService> service_;
  // Kept from one lookup to the next, so a second lookup in a test starts with the name the first
  // one left. The tests of emptied names depend on this.
  std::string sender_name_;
};

TEST_F(SenderNameTest, CapitalisesFirstLetterAndLettersAfterBlanks) {
  struct Case {
    std::string window;
    // Capitals follow blanks alone: a hyphen or an apostrophe starts no new word, and the
    // remaining letters become lower case.
    std::string expected;
  } const cases[] = {
      {"MARY ANN", "Mary Ann"}, {"mARY aNN", "Mary Ann"}, {"JEAN-PAUL", "Jean-paul"},
      {"O'NEIL", "O'neil"},     {"ANN  LEE", "Ann  Lee"}, {"", ""},
  };
  for (const Case& c : cases) {
    start_knowing("N0CALL", c.window);
    std::string call_sign = "N0CALL";
    EXPECT_EQ(c.expected, lookup(call_sign)) << c.window;
  }
}

TEST_F(SenderNameTest, LowerCaseCallSignIsAskedAndReturnedUpperCase) {
  start_knowing("N0CALL", "MARY");
  std::string call_sign = "n0Call";
  EXPECT_EQ("Mary", lookup(call_sign));
  EXPECT_EQ("N0CALL", call_sign);

  const std::vector<ReceivedFrame> frames = service_->frames();
  // The frames are indexed below, so a wrong count has to end the test here. The order is the
  // check, the opening request with a reply of 100 bytes, then the call sign with a reply of 600.
  ASSERT_EQ(3u, frames.size());
  EXPECT_EQ(0x9900, frames[0].ax);
  EXPECT_EQ(0x9901, frames[1].ax);
  EXPECT_EQ(100, frames[1].reply_size);
  EXPECT_EQ(common::opening_request(), frames[1].request);
  EXPECT_EQ(600, frames[2].reply_size);
  EXPECT_EQ(common::call_sign_request("N0CALL"), frames[2].request);
}

TEST_F(SenderNameTest, UnknownCallSignEmptiesName) {
  start_knowing("N0CALL", "MARY");
  std::string call_sign = "N0CALL";
  // Shows that a name is held before the unknown sender is looked up; an empty name afterwards
  // would otherwise prove nothing.
  ASSERT_EQ("Mary", lookup(call_sign));
  call_sign = "k1abc";
  EXPECT_EQ("", lookup(call_sign));
  EXPECT_EQ("K1ABC", call_sign);
}

TEST_F(SenderNameTest, ReplyForAnotherCallSignGivesNoName) {
  ServiceScript script;
  // The name window is filled, but the reply starts with W1XYZ rather than the call sign asked
  // for, so MARY must not be taken.
  script.answer = [](std::string_view) { return reply_naming("W1XYZ", "MARY"); };
  start(script);
  std::string call_sign = "N0CALL";
  EXPECT_EQ("", lookup(call_sign));
}

TEST_F(SenderNameTest, ServiceNotInstalledEmptiesNameAndKeepsCallSign) {
  ServiceScript refusing;
  // The check is sent with 9900h, and here the same value comes back, which counts as not
  // installed.
  refusing.check_ax = 0x9900;
  struct Case {
    const char* what;
    std::optional<ServiceScript> service_after;
  } const cases[] = {{"check answers 9900h", refusing}, {"no socket", std::nullopt}};
  for (const Case& c : cases) {
    start_knowing("N0CALL", "MARY");
    std::string call_sign = "N0CALL";
    ASSERT_EQ("Mary", lookup(call_sign)) << c.what;

    // With no script for afterwards nothing is started again, so the lookup finds no socket.
    service_.reset();
    if (c.service_after) start(*c.service_after);
    call_sign = "k1abc";
    EXPECT_EQ("", lookup(call_sign)) << c.what;
    EXPECT_EQ("k1abc", call_sign) << c.what;
    // There is a service to ask for its frames in the refusing case alone. Its one frame is the
    // check itself.
    if (service_) {
      EXPECT_EQ(1u, service_->frames().size()) << "no request after a failed check";
    }
  }
}

}  // namespace
}  // namespace drovik
