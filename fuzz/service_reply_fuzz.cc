// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The client's reading of what the callsign service answers. The input's
// first line is a call sign; the rest is what the service sends: the AX of
// the installation check (2 bytes), then each reply in turn, exactly as
// many bytes as the call asked for (a reply the bytes run out in comes as
// blanks, as from a service that did not answer). Both readers run on it:
// the request server's greeting name and the builder's place data. Neither
// may give a byte below 32 (so nothing read from the service can start a
// line in a file), each must be what the reply windows hold by the layouts,
// and the calls made must be the documented ones.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_text.h"
#include "common/callsign_client.h"
#include "common/execution_error.h"
#include "common/testing/fake_platform.h"
#include "common/testing/map_environment.h"
#include "common/testing/memory_file_system.h"
#include "corvane/builder_platform.h"
#include "corvane/place_data.h"
#include "drovik/run_state.h"
#include "drovik/sender_name.h"
#include "fuzz_support.h"

namespace {

// A service that answers from the input's bytes and records the calls.
class ScriptedTransport final : public common::CallsignTransport {
 public:
  explicit ScriptedTransport(std::string_view answers) : answers_(answers) {}

  std::optional<std::uint16_t> check(std::uint8_t) override {
    calls.push_back({});
    if (answers_.size() < 2) {
      answers_ = {};
      return std::nullopt;
    }
    const auto ax = static_cast<std::uint16_t>(common::byte_value(answers_[0]) |
                                               common::byte_value(answers_[1]) << 8);
    answers_.remove_prefix(2);
    return ax;
  }

  std::string request(std::uint8_t, std::string_view request_bytes,
                      std::size_t reply_size) override {
    calls.emplace_back(request_bytes);
    if (answers_.size() < reply_size) {
      answers_ = {};
      return std::string(reply_size, ' ');
    }
    std::string reply(answers_.substr(0, reply_size));
    answers_.remove_prefix(reply_size);
    return reply;
  }

  // The request bytes of every call, empty for the installation check.
  std::vector<std::string> calls;

 private:
  std::string_view answers_;
};

class NoShell final : public common::Shell {
 public:
  int run(const std::string&) override { return 1; }
};

bool installed(std::string_view answers) {
  return answers.size() >= 2 && answers[0] == '\x01' && answers[1] != '\0';
}

// The reply of the n-th request (0-based) in `answers`, as the transport
// gives it.
std::string reply_in(std::string_view answers, std::size_t offset, std::size_t size) {
  if (answers.size() < offset + size) return std::string(size, ' ');
  return std::string(answers.substr(offset, size));
}

bool has_control_byte(std::string_view text) {
  for (const char c : text) {
    if (common::byte_value(c) < 32) return true;
  }
  return false;
}

void check_field(std::string_view reply, std::size_t position, std::size_t width) {
  const std::string field = common::reply_field(reply, position, width);
  FUZZ_CHECK(!has_control_byte(field));
  FUZZ_CHECK(field.size() < width || width == 0);
  if (position == 0 || position > reply.size()) {
    FUZZ_CHECK(field.empty());
    return;
  }
  const std::string_view window = reply.substr(position - 1, width);
  const std::size_t end = window.find('\0');
  if (end == std::string_view::npos) {
    FUZZ_CHECK(field.empty());
    return;
  }
  FUZZ_CHECK(field.size() == end);
  for (std::size_t i = 0; i < end; ++i) {
    FUZZ_CHECK(field[i] == (common::byte_value(window[i]) < 32 ? ' ' : window[i]));
  }
}

void check_sender_name(std::string_view call_sign, std::string_view answers) {
  ScriptedTransport transport(answers);
  common::testing::MemoryFileSystem files;
  common::testing::FakeConsole console;
  common::testing::FixedClock clock;
  common::testing::FixedMemory memory;
  const common::testing::MapEnvironment env;
  drovik::Platform platform{files, console, clock, memory, transport, env};
  std::string call(call_sign);
  std::string name = "earlier name";
  drovik::lookup_sender_name(platform, call, name);

  FUZZ_CHECK(!has_control_byte(name));
  FUZZ_CHECK(name.size() <= 11);
  if (!installed(answers)) {
    FUZZ_CHECK(name.empty() && call == call_sign && transport.calls.size() == 1);
    return;
  }
  const std::string upper = common::to_upper_ascii(call_sign);
  FUZZ_CHECK(call == upper);
  FUZZ_CHECK(transport.calls.size() == 3);
  FUZZ_CHECK(transport.calls[1] == common::opening_request());
  FUZZ_CHECK(transport.calls[2] == common::call_sign_request(upper));
  const std::string reply =
      common::to_upper_ascii(reply_in(answers, 2 + common::kOpeningReplySize, 600));
  std::string expected;
  if (reply.find(upper) != std::string::npos) {
    expected = common::to_lower_ascii(common::reply_field(reply, 71, 12));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i == 0 || expected[i - 1] == ' ')
        expected[i] = common::to_upper_ascii(expected.substr(i, 1))[0];
    }
  }
  FUZZ_CHECK(name == expected);
}

std::string with_blank(std::string field) {
  if (!field.empty()) field += ' ';
  return field;
}

void check_place_data(std::string_view call_sign, std::string_view answers) {
  ScriptedTransport transport(answers);
  common::testing::MemoryFileSystem files;
  common::testing::FakeConsole console;
  common::testing::FixedClock clock;
  const common::testing::MapEnvironment env;
  NoShell shell;
  corvane::Platform platform{files, console, clock, transport, env, shell};
  std::string call_field(call_sign.substr(0, 12));
  call_field.resize(12, ' ');

  std::string place;
  try {
    place = corvane::lookup_place_data(platform, call_field);
  } catch (const common::ExecutionError& error) {
    FUZZ_CHECK(error.code() == corvane::kDeviceUnavailable && !installed(answers));
    FUZZ_CHECK(console.bells == 1);
    return;
  }
  FUZZ_CHECK(installed(answers));
  FUZZ_CHECK(!has_control_byte(place));
  FUZZ_CHECK(transport.calls.size() >= 2 &&
             transport.calls[1] == common::call_sign_request(call_field));

  const std::string_view call = common::trim_blanks(call_field);
  const std::string reply = common::to_upper_ascii(reply_in(answers, 2, 600));
  std::string expected;
  if (!call.empty() && reply.find(call) != std::string::npos) {
    expected = with_blank(common::reply_field(reply, 121, 21)) +
               with_blank(common::reply_field(reply, 142, 3));
    if (call.front() == 'V') {
      expected += common::reply_field(reply, 145, 7);
    } else {
      const std::string postal = common::reply_field(reply, 145, 6);
      if (postal.size() >= 5) {
        FUZZ_CHECK(transport.calls.size() == 3);
        FUZZ_CHECK(transport.calls[2] == common::postal_code_request(postal.substr(0, 5)));
        const std::string county = corvane::further_place_name(reply_in(answers, 602, 100));
        FUZZ_CHECK(!has_control_byte(county) && county.size() <= 96);
        expected += county;
      }
      expected += postal;
    }
  }
  FUZZ_CHECK(place == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_bytes(data, size);
  const std::size_t lf = input.find('\n');
  if (lf == std::string_view::npos) return 0;
  const std::string_view call_sign = input.substr(0, lf);
  const std::string_view answers = input.substr(lf + 1);

  check_sender_name(call_sign, answers);
  check_place_data(call_sign, answers);

  const std::string county = corvane::further_place_name(answers);
  FUZZ_CHECK(!has_control_byte(county));
  for (std::size_t i = 0; i + 1 < answers.size() && i < 8; i += 2) {
    check_field(answers, common::byte_value(answers[i]), common::byte_value(answers[i + 1]) % 64);
  }
  return 0;
}
