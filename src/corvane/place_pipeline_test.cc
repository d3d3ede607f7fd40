// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The place data of a run of records with many look-ups in flight, from a
// scripted callsign service on a real socket: the same place data, in the
// same order, whatever the depth, and a service that dies part-way gives
// none that is wrong.

#include "corvane/place_pipeline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "common/numbers.h"
#include "common/testing/fake_platform.h"
#include "common/testing/map_environment.h"
#include "common/testing/scripted_callsign_service.h"
#include "corvane/enrichment.h"

namespace corvane {
namespace {

using common::testing::ScriptedCallsignService;
using common::testing::ServiceScript;

// Records of every kind: asked and known with a five-digit ZIP code (with
// and without a county), with four digits, Canadian, unknown, lower case,
// and not asked at all.
std::vector<std::string> kept_lines() {
  std::vector<std::string> lines;
  const char* kinds[] = {"K1A", "W2B", "N3C", "VE3", "K9X", "k1z", "4X1", "AA4"};
  for (int i = 0; i < 150; ++i) {
    std::string call = kinds[i % 8] + common::format_integer(100 + i);
    call.resize(12, ' ');
    lines.push_back(call + ".W1BBS.#EMA.MA.USA.NOAM ");
  }
  return lines;
}

bool asked(const std::string& call_field) {
  return std::string_view("AKWNV").find(call_field.front()) != std::string_view::npos;
}

std::string station_reply(const std::string& call, const std::string& postal) {
  std::string reply(600, ' ');
  reply.replace(0, call.size(), call);
  reply.replace(120, 7, std::string("BOSTON") + '\0');
  reply.replace(141, 3, std::string("MA") + '\0');
  reply.replace(144, postal.size() + 1, postal + '\0');
  return reply;
}

ServiceScript stations() {
  ServiceScript script;
  script.answer = [](std::string_view request) -> std::string {
    if (request[0] == '\x15') {
      return request.substr(4, 5) == "02134" ? std::string("\0\0\0\0Suffolk\x01", 12)
                                             : std::string("\x01", 1);
    }
    const std::string call(request.substr(6, request.find(' ', 6) - 6));
    if (call.starts_with("K1A")) return station_reply(call, "02134");
    if (call.starts_with("W2B")) return station_reply(call, "01101");
    if (call.starts_with("N3C")) return station_reply(call, "0213");
    if (call.starts_with("VE3")) return station_reply(call, "M5H1J9");
    if (call.starts_with("AA4")) return station_reply(call, "02134");
    return {};
  };
  return script;
}

class PlacePipelineTest : public ::testing::Test {
 protected:
  void start(ServiceScript script) {
    service_.reset();
    transport_ = common::make_socket_transport(env_, std::chrono::milliseconds(500),
                                               common::Connections::kKept);
    platform_ =
        std::make_unique<Platform>(Platform{*files_, console_, clock_, *transport_, env_, *shell_});
    service_ = std::make_unique<ScriptedCallsignService>(
        common::service_socket_path(env_, common::kDefaultServiceId), std::move(script));
  }

  // The place data of every record, one call at a time.
  std::vector<std::string> one_by_one(const std::vector<std::string>& kept) {
    std::vector<std::string> places;
    for (const std::string& line : kept) {
      const std::string field = call_field_of(line);
      places.push_back(asked(field) ? lookup_place_data(*platform_, field) : std::string());
    }
    return places;
  }

  std::vector<std::optional<std::string>> pipelined(const std::vector<std::string>& kept,
                                                    std::size_t depth) {
    PlacePipeline pipeline(*platform_, kept, asked, depth);
    std::vector<std::optional<std::string>> places;
    for (std::size_t i = 0; i < kept.size(); ++i) places.push_back(pipeline.next());
    return places;
  }

  common::testing::ShortTempDir dir_;
  common::testing::MapEnvironment env_{{{"XDG_RUNTIME_DIR", dir_.path()}}, ::getuid()};
  std::unique_ptr<common::CallsignTransport> transport_;
  std::unique_ptr<common::FileSystem> files_ = common::make_posix_file_system();
  common::testing::FakeConsole console_;
  common::testing::FixedClock clock_;
  std::unique_ptr<common::Shell> shell_ = common::make_system_shell();
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<ScriptedCallsignService> service_;
};

TEST_F(PlacePipelineTest, SamePlaceDataInOrderAtEveryDepth) {
  const std::vector<std::string> kept = kept_lines();
  start(stations());
  const std::vector<std::string> expected = one_by_one(kept);
  ASSERT_EQ("BOSTON MA Suffolk 02134", expected[0]);
  ASSERT_EQ("BOSTON MA 01101", expected[1]);
  for (const std::size_t depth : {1u, 2u, 3u, 7u, 64u, 149u, 150u, 1000u}) {
    start(stations());
    const auto places = pipelined(kept, depth);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      ASSERT_TRUE(places[i]) << "depth " << depth << " record " << i;
      EXPECT_EQ(expected[i], *places[i]) << "depth " << depth << " record " << i;
    }
    EXPECT_EQ(1u, service_->connections()) << depth;
  }
}

// Whatever place data a service that dies part-way gave are those of one
// by one, and a record is left without: the pass stops at the first.
TEST_F(PlacePipelineTest, ServiceDyingPartWayGivesNoWrongPlaceData) {
  const std::vector<std::string> kept = kept_lines();
  start(stations());
  const std::vector<std::string> expected = one_by_one(kept);
  for (const std::size_t depth : {1u, 5u, 64u}) {
    for (const std::size_t dies_after : {1u, 2u, 40u, 90u}) {
      ServiceScript script = stations();
      script.dies_after = dies_after;
      start(script);
      const auto places = pipelined(kept, depth);
      std::size_t unanswered = 0;
      for (std::size_t i = 0; i < kept.size(); ++i) {
        if (places[i]) {
          EXPECT_EQ(expected[i], *places[i]) << depth << " " << dies_after << " record " << i;
        } else {
          ++unanswered;
        }
      }
      EXPECT_LT(0u, unanswered) << depth << " " << dies_after;
    }
  }
}

}  // namespace
}  // namespace corvane
