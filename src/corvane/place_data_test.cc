// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The place data of a record from a scripted callsign service on a real
// socket: the fields and their blanks, the further place name from the
// postal code, the V rule, a call sign the service does not answer for,
// and a service that is not there.

#include "corvane/place_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "common/execution_error.h"
#include "common/testing/fake_platform.h"
#include "common/testing/map_environment.h"
#include "common/testing/scratch_dir.h"
#include "common/testing/scripted_callsign_service.h"
#include "common/testing/visible_bytes.h"

namespace corvane {
namespace {

using common::testing::ScriptedCallsignService;
using common::testing::ServiceScript;

// A call-sign reply with the call sign at its start and the city, state
// and postal windows holding the fields, each ended by 00h.
std::string station_reply(const std::string& call, const std::string& city,
                          const std::string& state, const std::string& postal) {
  std::string reply(600, ' ');
  reply.replace(0, call.size(), call);
  reply.replace(120, city.size() + 1, city + '\0');
  reply.replace(141, state.size() + 1, state + '\0');
  reply.replace(144, postal.size() + 1, postal + '\0');
  return reply;
}

// A postal-code reply: status 00h, three bytes, the name, a terminator.
std::string county_reply(const std::string& name) {
  return std::string("\0\0\0\0", 4) + name + '\x01';
}

class PlaceDataTest : public ::testing::Test {
 protected:
  PlaceDataTest() {
    script_.answer = [this](std::string_view request) -> std::string {
      postal_codes_asked_ += request[0] == '\x15' ? 1 : 0;
      if (request[0] == '\x15') {
        const std::string code(request.substr(4, 5));
        return code == "01101" ? county_reply("Hampden") : std::string("\x01", 1);
      }
      const std::string call(request.substr(6, request.find(' ', 6) - 6));
      const auto it = stations_.find(call);
      return it == stations_.end() ? std::string() : it->second;
    };
  }

  std::string place_of(const std::string& call_field) {
    if (!service_) {
      service_ = std::make_unique<ScriptedCallsignService>(
          common::service_socket_path(env_, common::kDefaultServiceId), script_);
    }
    return lookup_place_data(platform_, call_field);
  }

  common::testing::ShortTempDir dir_;
  common::testing::MapEnvironment env_{{{"XDG_RUNTIME_DIR", dir_.path()}}, ::getuid()};
  std::unique_ptr<common::CallsignTransport> transport_ =
      common::make_socket_transport(env_, common::kCallDeadline, common::Connections::kKept);
  std::unique_ptr<common::FileSystem> files_ = common::make_posix_file_system();
  common::testing::FakeConsole console_;
  common::testing::FixedClock clock_;
  std::unique_ptr<common::Shell> shell_ = common::make_system_shell();
  Platform platform_{*files_, console_, clock_, *transport_, env_, *shell_};
  ServiceScript script_;
  std::map<std::string, std::string> stations_;
  int postal_codes_asked_ = 0;
  std::unique_ptr<ScriptedCallsignService> service_;
};

TEST_F(PlaceDataTest, FieldsInOrderWithTheCountyOfTheZipCode) {
  stations_["K1ABC"] = station_reply("K1ABC", "Springfield", "ma", "01101");
  stations_["W1ONE"] = station_reply("W1ONE", "", "MA", "01101");
  stations_["W1TWO"] = station_reply("W1TWO", "BOSTON", "MA", "0213");
  stations_["N1THR"] = station_reply("N1THR", "BOSTON", "MA", "02134");
  stations_["VE3JKL"] = station_reply("VE3JKL", "TORONTO", "ON", "M5H2N2");
  stations_["KD6MNO"] = station_reply("KD6MNO", "OTTAWA", "ON", "K1P1J1");
  const std::pair<std::string, std::string> cases[] = {
      // The call-sign reply is upper-cased; the county keeps its case.
      {"K1ABC       ", "SPRINGFIELD MA Hampden 01101"},
      // An empty field goes with its blank.
      {"W1ONE       ", "MA Hampden 01101"},
      // Four characters are no postal code to ask about.
      {"W1TWO       ", "BOSTON MA 0213"},
      // A county the service does not know.
      {"N1THR       ", "BOSTON MA 02134"},
      // Calls beginning with V read a postal window one byte wider and ask
      // for no county; others read six bytes, so a six-character code
      // needs its 00h in the window's last byte.
      {"VE3JKL      ", "TORONTO ON M5H2N2"},
      {"KD6MNO      ", "OTTAWA ON "},
      // Unknown, and lower case, which the service's upper case never matches.
      {"K9NONE      ", ""},
      {"k1abc       ", ""},
  };
  for (const auto& [call_field, expected] : cases) {
    EXPECT_EQ(expected, place_of(call_field)) << call_field;
  }
  // Only the non-Canadian calls with five characters or more ask.
  EXPECT_EQ(3, postal_codes_asked_);
  // The whole run on one connection.
  EXPECT_EQ(1u, service_->connections());
}

TEST_F(PlaceDataTest, MissingServiceStopsTheBuild) {
  try {
    lookup_place_data(platform_, "K1ABC       ");
    FAIL() << "no failure";
  } catch (const common::ExecutionError& e) {
    EXPECT_EQ(kDeviceUnavailable, e.code());
  }
  EXPECT_EQ(1, console_.bells);
  EXPECT_EQ("*** Sampai not installed", console_.lines.back());
}

TEST(FurtherPlaceName, TakesTheNameBeforeTheTerminator) {
  const std::pair<std::string, std::string> cases[] = {
      {county_reply("Hampden") + std::string(80, ' '), "Hampden "},
      {std::string("\0\0\0\0\0", 5), " "},
      {std::string("\0\0\0\0", 4) + "   ", ""},
      {std::string("\x01\0\0\0Hampden\x01", 12), ""},
      {std::string(100, ' '), ""},
      {std::string("\0\0\0\0Ham\npden\x01", 13), "Ham pden "},
  };
  for (const auto& [reply, expected] : cases) {
    EXPECT_EQ(expected, further_place_name(reply)) << common::testing::visible(reply);
  }
}

}  // namespace
}  // namespace corvane
