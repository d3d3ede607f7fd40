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
//
// Both readers then run again over the real socket transport, a connection
// a call for the greeting and one kept connection for the place data, to a
// service in this process that sends the same bytes (after the AX a request
// carried) and closes the connection where they run out. They must read
// exactly what they read from the bytes directly. The calls' deadline is a
// minute, so no timing decides anything.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/byte_text.h"
#include "common/callsign_client.h"
#include "common/execution_error.h"
#include "common/service_reply.h"
#include "common/testing/fake_platform.h"
#include "common/testing/map_environment.h"
#include "common/testing/memory_file_system.h"
#include "corvane/builder_platform.h"
#include "corvane/place_data.h"
#include "drovik/platform.h"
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

  std::optional<std::string> request(std::uint8_t, std::string_view request_bytes,
                                     std::size_t reply_size) override {
    calls.emplace_back(request_bytes);
    if (answers_.size() < reply_size) {
      answers_ = {};
      return std::nullopt;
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

// A service on the socket path that `environment()` names, answering each
// frame from the bytes given to serve(): a connection at a time, frames in
// turn, the connection closed after an answer that the bytes ran out in.
class SocketService {
 public:
  SocketService() {
    const std::string dir = fuzz::ScratchDirectory::path() + "/callsign-service";
    FUZZ_CHECK(::mkdir(dir.c_str(), 0700) == 0);
    env_.set("XDG_RUNTIME_DIR", fuzz::ScratchDirectory::path());
    const std::string path = common::service_socket_path(env_, common::read_service_id(env_));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    FUZZ_CHECK(path.size() < sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    const int fd = listener_.listen_fd();
    FUZZ_CHECK(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    FUZZ_CHECK(::listen(fd, 16) == 0);
    listener_.start([this] { serve_connections(); });
  }
  SocketService(const SocketService&) = delete;
  SocketService& operator=(const SocketService&) = delete;

  // The bytes the next frames are answered from.
  void serve(std::string_view answers) {
    const std::lock_guard<std::mutex> lock(mutex_);
    answers_ = answers;
  }

  const common::Environment& environment() const { return env_; }

 private:
  // Waits for `fd` to become readable; false when the service stops.
  bool wait_readable(int fd) const {
    for (;;) {
      pollfd entries[2] = {{fd, POLLIN, 0}, {listener_.stop_fd(), POLLIN, 0}};
      const int ready = ::poll(entries, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      FUZZ_CHECK(ready > 0);
      return entries[1].revents == 0;
    }
  }

  bool read_exactly(int fd, std::string& bytes, std::size_t count) const {
    bytes.clear();
    while (bytes.size() < count) {
      if (!wait_readable(fd)) return false;
      char buffer[4096];
      const ssize_t got = ::recv(fd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
      if (got <= 0) return false;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  void serve_connections() {
    while (wait_readable(listener_.listen_fd())) {
      const int fd = ::accept4(listener_.listen_fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      while (answer_frame(fd)) {
      }
      ::close(fd);
    }
  }

  // Reads one frame and answers it; false when the connection is to close.
  bool answer_frame(int fd) {
    std::string header;
    std::string request;
    if (!read_exactly(fd, header, 8)) return false;
    const std::size_t reply_size = common::byte_value(header[2]) | common::byte_value(header[3])
                                                                       << 8;
    std::size_t length = 0;
    for (int i = 7; i >= 4; --i) length = length << 8 | common::byte_value(header[i]);
    if (length > 65536 || !read_exactly(fd, request, length)) return false;
    std::string answer;
    bool whole = true;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // The check takes its AX from the bytes; a request gets its own back.
      const std::size_t wanted = header[0] == '\0' ? 2 : reply_size;
      if (header[0] != '\0') answer = header.substr(0, 2);
      whole = answers_.size() >= wanted;
      const std::size_t taken = std::min(wanted, answers_.size());
      answer.append(answers_.substr(0, taken));
      answers_.remove_prefix(taken);
    }
    std::string_view rest = answer;
    while (!rest.empty()) {
      const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(sent));
    }
    return whole;
  }

  common::testing::MapEnvironment env_{{}, static_cast<unsigned>(::getuid())};
  std::mutex mutex_;
  std::string_view answers_;
  fuzz::ListenerThread listener_{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
};

class NoShell final : public common::Shell {
 public:
  int run(const std::string&) override { return 1; }
};

// Where the builder's postal-code reply starts in the answers: after the
// check's AX and the call-sign reply.
constexpr std::size_t kPostalReplyAt = 2 + common::kCallSignReplySize;

bool installed(std::string_view answers) {
  return answers.size() >= 2 && answers[0] == '\x01' && answers[1] != '\0';
}

// Whether `answers` holds a whole reply of `size` bytes at `offset`.
bool answered(std::string_view answers, std::size_t offset, std::size_t size) {
  return answers.size() >= offset + size;
}

// The reply of the n-th request (0-based) in `answers`, as the transport
// gives it; blanks when it is not there.
std::string reply_in(std::string_view answers, std::size_t offset, std::size_t size) {
  if (!answered(answers, offset, size)) return std::string(size, ' ');
  return std::string(answers.substr(offset, size));
}

bool has_control_byte(std::string_view text) {
  for (const char c : text) {
    if (common::byte_value(c) < 32) return true;
  }
  return false;
}

void check_field(std::string_view reply, std::size_t position, std::size_t width) {
  const std::string field = common::reply_field(reply, {position, width});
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

struct Greeting {
  std::string call_sign;
  std::string name;
  bool operator==(const Greeting&) const = default;
};

// The call sign and name the request server's lookup gives over `transport`.
Greeting greeting_over(common::CallsignTransport& transport, const common::Environment& env,
                       std::string_view call_sign) {
  common::testing::MemoryFileSystem files;
  common::testing::FakeConsole console;
  common::testing::FixedClock clock;
  common::testing::FixedMemory memory;
  drovik::Platform platform{files, console, clock, memory, transport, env};
  Greeting greeting{std::string(call_sign), "earlier name"};
  drovik::lookup_sender_name(platform, greeting.call_sign, greeting.name);
  return greeting;
}

// The builder's place data over `transport`; nothing when the service
// counts as not installed, which must ring the bell once.
std::optional<std::string> place_data_over(common::CallsignTransport& transport,
                                           const common::Environment& env,
                                           const std::string& call_field) {
  common::testing::MemoryFileSystem files;
  common::testing::FakeConsole console;
  common::testing::FixedClock clock;
  NoShell shell;
  corvane::Platform platform{files, console, clock, transport, env, shell};
  try {
    return corvane::lookup_place_data(platform, call_field);
  } catch (const common::ExecutionError& error) {
    FUZZ_CHECK(error.code() == corvane::kDeviceUnavailable);
    FUZZ_CHECK(console.bells == 1);
    return std::nullopt;
  }
}

Greeting check_sender_name(std::string_view call_sign, std::string_view answers) {
  ScriptedTransport transport(answers);
  const Greeting greeting = greeting_over(transport, common::testing::MapEnvironment(), call_sign);
  const std::string& call = greeting.call_sign;
  const std::string& name = greeting.name;
  FUZZ_CHECK(!has_control_byte(name));
  FUZZ_CHECK(name.size() <= 11);
  if (!installed(answers)) {
    FUZZ_CHECK(name.empty() && call == call_sign && transport.calls.size() == 1);
    return greeting;
  }
  const std::string upper = common::to_upper_ascii(call_sign);
  FUZZ_CHECK(call == upper);
  if (!answered(answers, 2, common::kOpeningReplySize)) {
    // A service that fails at the opening request is not asked again.
    FUZZ_CHECK(name.empty() && transport.calls.size() == 2);
    return greeting;
  }
  FUZZ_CHECK(transport.calls.size() == 3);
  FUZZ_CHECK(transport.calls[1] == common::opening_request());
  FUZZ_CHECK(transport.calls[2] == common::call_sign_request(upper));
  const std::string reply = common::to_upper_ascii(
      reply_in(answers, 2 + common::kOpeningReplySize, common::kCallSignReplySize));
  std::string expected;
  if (reply.find(upper) != std::string::npos) {
    expected = common::to_lower_ascii(common::reply_field(reply, common::kFirstNameWindow));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (i == 0 || expected[i - 1] == ' ')
        expected[i] = common::to_upper_ascii(expected.substr(i, 1))[0];
    }
  }
  FUZZ_CHECK(name == expected);
  return greeting;
}

std::string with_blank(std::string field) {
  if (!field.empty()) field += ' ';
  return field;
}

std::optional<std::string> check_place_data(const std::string& call_field,
                                            std::string_view answers) {
  ScriptedTransport transport(answers);
  const std::optional<std::string> place_data =
      place_data_over(transport, common::testing::MapEnvironment(), call_field);
  if (!place_data) {
    // Not installed, or a request left without a whole answer.
    FUZZ_CHECK(!installed(answers) || !answered(answers, 2, common::kCallSignReplySize) ||
               (transport.calls.size() == 3 &&
                !answered(answers, kPostalReplyAt, common::kPostalCodeReplySize)));
    return place_data;
  }
  const std::string& place = *place_data;
  FUZZ_CHECK(installed(answers));
  FUZZ_CHECK(!has_control_byte(place));
  FUZZ_CHECK(transport.calls.size() >= 2 &&
             transport.calls[1] == common::call_sign_request(call_field));

  const std::string_view call = common::trim_blanks(call_field);
  const std::string reply =
      common::to_upper_ascii(reply_in(answers, 2, common::kCallSignReplySize));
  std::string expected;
  if (!call.empty() && reply.find(call) != std::string::npos) {
    expected = with_blank(common::reply_field(reply, common::kCityWindow)) +
               with_blank(common::reply_field(reply, common::kStateWindow));
    if (call.front() == 'V') {
      expected += common::reply_field(reply, common::kCanadianPostalCodeWindow);
    } else {
      const std::string postal = common::reply_field(reply, common::kPostalCodeWindow);
      if (postal.size() >= 5) {
        FUZZ_CHECK(transport.calls.size() == 3);
        FUZZ_CHECK(transport.calls[2] == common::postal_code_request(postal.substr(0, 5)));
        const std::string county = corvane::further_place_name(
            reply_in(answers, kPostalReplyAt, common::kPostalCodeReplySize));
        FUZZ_CHECK(!has_control_byte(county) && county.size() <= common::kPlaceNameWindow.width);
        expected += county;
      }
      expected += postal;
    }
  }
  FUZZ_CHECK(place == expected);
  return place_data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_bytes(data, size);
  const std::size_t lf = input.find('\n');
  if (lf == std::string_view::npos) return 0;
  const std::string_view call_sign = input.substr(0, lf);
  const std::string_view answers = input.substr(lf + 1);

  static SocketService service;
  const Greeting greeting = check_sender_name(call_sign, answers);
  service.serve(answers);
  {
    const auto transport = common::make_socket_transport(
        service.environment(), std::chrono::minutes(1), common::Connections::kOnePerCall);
    FUZZ_CHECK(greeting_over(*transport, service.environment(), call_sign) == greeting);
  }

  std::string call_field(call_sign.substr(0, 12));
  call_field.resize(12, ' ');
  const std::optional<std::string> place = check_place_data(call_field, answers);
  service.serve(answers);
  {
    const auto transport = common::make_socket_transport(
        service.environment(), std::chrono::minutes(1), common::Connections::kKept);
    FUZZ_CHECK(place_data_over(*transport, service.environment(), call_field) == place);
  }

  const std::string county = corvane::further_place_name(answers);
  FUZZ_CHECK(!has_control_byte(county));
  for (std::size_t i = 0; i + 1 < answers.size() && i < 8; i += 2) {
    check_field(answers, common::byte_value(answers[i]), common::byte_value(answers[i + 1]) % 64);
  }
  return 0;
}
