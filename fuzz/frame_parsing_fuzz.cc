// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The service's frames and requests, through the real server: the input is
// sent as it is on one connection to a callsignd Server that runs in this
// process on an abstract Unix socket, the sending side is then closed, and
// everything the server answers is read to its end. The answers must be,
// byte for byte, those that cutting the input into frames by the header
// rules gives, frame after frame, up to a request longer than 4,096 bytes
// or an incomplete frame; the server stays up for the next input. Each
// answer is checked against the layouts: AX, the reply size, the windows of
// a call-sign reply as the clients read them, and the postal-code reply.
// The frame deadline is a minute, so no timing decides anything.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "callsignd/protocol.h"
#include "callsignd/server.h"
#include "common/byte_text.h"
#include "common/callsign_client.h"
#include "common/service_reply.h"
#include "common/service_request.h"
#include "fuzz_support.h"

namespace {

constexpr std::uint8_t kId = 0x99;

bool is_printable(std::string_view text) {
  for (const char c : text) {
    if (c < ' ' || c > '~') return false;
  }
  return true;
}

// Stations and place names made up from the key, so that some are known
// and fields of every length are cut by their windows; like the database,
// it holds printable ASCII only. Safe to use from two threads at once: it
// holds nothing.
class MadeUpDirectory final : public callsignd::Directory {
 public:
  std::optional<callsignd::Station> find_station(std::string_view call_sign) override {
    if (call_sign.size() % 3 == 0 || !is_printable(call_sign)) return std::nullopt;
    const std::string call(call_sign);
    callsignd::Station s;
    s.call_sign = call;
    s.country = call[0] == 'V' ? "CA" : "US";
    s.licence_class = call.substr(0, 1);
    s.full_name = call + " " + call + " " + call + " " + call + " " + call;
    s.first_name = call + call;
    s.surname = call;
    s.street = call + " MAIN STREET";
    s.city = call + " CITY " + call;
    s.state = call.substr(0, 2);
    s.postal_code = call.substr(0, call[0] == 'V' ? 6 : 5);
    s.expires = "2030-01-31";
    s.previous_call_sign = call.substr(1);
    return s;
  }
  std::optional<std::string> find_place_name(std::string_view postal_code) override {
    if (postal_code.size() % 2 == 0 || !is_printable(postal_code)) return std::nullopt;
    std::string name;
    while (name.size() < 120) name += std::string(postal_code) + " COUNTY ";
    return name.substr(0, postal_code.size() * 19);
  }
};

// The server, running from the first input to the end of the process.
class Service {
 public:
  Service() {
    const int fd = listener_.listen_fd();
    // An address of the abstract namespace chosen by the kernel: no file.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    FUZZ_CHECK(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(sa_family_t)) == 0);
    FUZZ_CHECK(::listen(fd, 16) == 0);
    length_ = sizeof address_;
    FUZZ_CHECK(::getsockname(fd, reinterpret_cast<sockaddr*>(&address_), &length_) == 0);
    listener_.start([this] {
      callsignd::Server server(listener_.listen_fd(), kId, directory_,
                               callsignd::Callers{::getuid()}, std::chrono::minutes(1));
      server.run(listener_.stop_fd());
    });
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Sends `input` on a new connection, closes the sending side and returns
  // all that comes back until the server closes the connection.
  std::string exchange(std::string_view input) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::connect(fd, reinterpret_cast<const sockaddr*>(&address_), length_) == 0);
    FUZZ_CHECK(::fcntl(fd, F_SETFL, O_NONBLOCK) == 0);
    std::string received;
    bool sending = !input.empty();
    if (!sending) ::shutdown(fd, SHUT_WR);
    for (;;) {
      pollfd entry{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
      const int ready = ::poll(&entry, 1, -1);
      if (ready < 0 && errno == EINTR) continue;
      FUZZ_CHECK(ready == 1);
      if (sending && (entry.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
        const ssize_t sent = ::send(fd, input.data(), input.size(), MSG_NOSIGNAL);
        if (sent > 0) input.remove_prefix(static_cast<std::size_t>(sent));
        // The server may close before it has read all: it answers no more.
        if (sent < 0 && errno != EAGAIN && errno != EINTR) input = {};
        if (input.empty()) {
          ::shutdown(fd, SHUT_WR);
          sending = false;
        }
      }
      if ((entry.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        char buffer[65536];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
          received.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          break;
        }
      }
    }
    ::close(fd);
    return received;
  }

  MadeUpDirectory& directory() { return directory_; }

 private:
  MadeUpDirectory directory_;
  sockaddr_un address_{};
  socklen_t length_ = 0;
  fuzz::ListenerThread listener_{::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)};
};

std::uint16_t ax_of(std::string_view answer) {
  return static_cast<std::uint16_t>(common::byte_value(answer[0]) | common::byte_value(answer[1])
                                                                        << 8);
}

bool is_blank(std::string_view bytes) { return bytes.find_first_not_of(' ') == bytes.npos; }

// A field of the call-sign reply as the clients read it.
void check_window(std::string_view reply, common::ReplyWindow window, std::string_view text) {
  FUZZ_CHECK(common::reply_field(reply, window) == text.substr(0, window.width - 1));
}

void check_answer(const callsignd::FrameHeader& header, std::string_view request,
                  std::string_view answer, MadeUpDirectory& directory) {
  FUZZ_CHECK(answer.size() == 2u + header.reply_size);
  const std::string_view reply = answer.substr(2);
  const unsigned al = header.ax & 0xFF;
  if (al == 0) {
    FUZZ_CHECK(ax_of(answer) == (kId << 8 | 1) && is_blank(reply));
    return;
  }
  FUZZ_CHECK(ax_of(answer) == header.ax);
  if (al != 1 || request.empty()) {
    FUZZ_CHECK(is_blank(reply));
    return;
  }
  if (request[0] == '\x04') {
    const std::string call_sign = callsignd::requested_call_sign(request);
    FUZZ_CHECK(call_sign.size() <= 10 && call_sign == common::to_upper_ascii(call_sign));
    FUZZ_CHECK(call_sign.find_first_of(std::string_view(" \0", 2)) == std::string::npos);
    const std::optional<callsignd::Station> station =
        call_sign.empty() ? std::nullopt : directory.find_station(call_sign);
    // The reply is the layout cut or blank-filled to the reply size, or all
    // blanks for a request shorter than its layout.
    if (reply != callsignd::call_sign_reply(station, header.reply_size)) {
      FUZZ_CHECK(is_blank(reply));
      return;
    }
    const std::string layout = callsignd::call_sign_reply(station, common::kCallSignReplySize);
    FUZZ_CHECK(layout.size() == common::kCallSignReplySize);
    FUZZ_CHECK(std::string(layout).append(reply.size(), ' ').compare(0, reply.size(), reply) == 0);
    if (!station) {
      FUZZ_CHECK(is_blank(layout));
      return;
    }
    check_window(layout, common::kCallSignWindow, station->call_sign);
    check_window(layout, common::kFirstNameWindow, station->first_name);
    check_window(layout, common::kFullNameWindow, station->full_name);
    check_window(layout, common::kCityWindow, station->city);
    check_window(layout, common::kStateWindow, station->state);
    check_window(layout, common::postal_code_window(station->call_sign), station->postal_code);
    check_window(layout, common::kStreetWindow, station->street);
    check_window(layout, common::kPreviousCallSignWindow, station->previous_call_sign);
    FUZZ_CHECK(is_blank(std::string_view(layout).substr(233)));
  } else if (request[0] == '\x15' && !is_blank(reply)) {
    const std::string code = callsignd::requested_postal_code(request);
    FUZZ_CHECK(code.size() <= 5 && code == common::to_upper_ascii(code));
    FUZZ_CHECK(code.find_first_of(std::string_view(" \0", 2)) == std::string::npos);
    const std::optional<std::string> name =
        code.empty() ? std::nullopt : directory.find_place_name(code);
    FUZZ_CHECK(reply == callsignd::postal_code_reply(name, header.reply_size));
    const std::string layout = callsignd::postal_code_reply(name, common::kPostalCodeReplySize);
    FUZZ_CHECK(std::string(layout).append(reply.size(), ' ').compare(0, reply.size(), reply) == 0);
    if (name && !name->empty()) {
      const std::string_view cut = std::string_view(*name).substr(0, 95);
      FUZZ_CHECK(layout.compare(0, 4, std::string(4, '\0')) == 0);
      FUZZ_CHECK(layout.compare(4, cut.size(), cut) == 0 && layout[4 + cut.size()] == '\0');
    } else {
      FUZZ_CHECK(layout[0] == '\x01' && is_blank(std::string_view(layout).substr(1)));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Service service;
  const std::string_view input = fuzz::as_bytes(data, size);

  std::string expected;
  std::string_view rest = input;
  while (rest.size() >= callsignd::kFrameHeaderSize) {
    const callsignd::FrameHeader header = common::read_frame_header(rest);
    if (header.request_length > callsignd::kMaxRequestLength) break;
    if (rest.size() - callsignd::kFrameHeaderSize < header.request_length) break;
    const std::string_view request =
        rest.substr(callsignd::kFrameHeaderSize, header.request_length);
    const std::string answer = callsignd::answer_frame(header, request, kId, service.directory());
    check_answer(header, request, answer, service.directory());
    expected += answer;
    rest.remove_prefix(callsignd::kFrameHeaderSize + header.request_length);
  }
  FUZZ_CHECK(service.exchange(input) == expected);
  return 0;
}
