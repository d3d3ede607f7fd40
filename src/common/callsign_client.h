// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The client side of the callsign-database service: the multiplex identifier
// from SAMAPI, the installation check, the request layouts and the socket
// transport; the replies' layouts are service_reply.h's. The service is a
// resident program reached over a Unix domain stream socket, one per
// identifier. A call goes to this user's service when one accepts at
//   $XDG_RUNTIME_DIR/callsign-service/mpx-XX.sock, or, without
//   XDG_RUNTIME_DIR, $TMPDIR (or /tmp)/callsign-service-UID/mpx-XX.sock,
// else to the machine's at
//   $CALLSIGN_SYSTEM_SOCKET_DIR (or /run/callsign-service)/mpx-XX.sock,
// where XX is the identifier in two upper-case hex digits. A frame to the
// service is AX (2 bytes, little-endian), the reply size (2 bytes LE), the
// request length (4 bytes LE) and the request; the answer is AX (2 bytes LE)
// and exactly reply-size bytes. A service that is missing, runs as another
// user, refuses, hangs, answers short or answers a request with another AX
// than the request's is never waited on for more than two seconds a call,
// and gives no answer: a check without answer counts as not installed, a
// request without answer as a failing service. The machine's service may
// also run as its system user, callsignd.

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "environment.h"

namespace common {

inline constexpr std::uint8_t kDefaultServiceId = 0x99;

// How long one call may take, from connecting to the last byte of the answer.
inline constexpr std::chrono::milliseconds kCallDeadline{2000};

// One request of a window: its bytes and the size of its reply buffer.
struct WindowCall {
  std::string request;
  std::size_t reply_size;
};

// The replies of a window, in the order of its calls: each reply buffer in
// full, or nothing for a call without a complete answer.
using WindowReplies = std::vector<std::optional<std::string>>;

// One call to the service.
class CallsignTransport {
 public:
  virtual ~CallsignTransport() = default;

  // The installation check, AX = id * 256: the AX the service answered, or
  // nothing when no complete answer came.
  virtual std::optional<std::uint16_t> check(std::uint8_t id) = 0;

  // A request call, AX = id * 256 + 1: the reply buffer, exactly
  // `reply_size` bytes, or nothing when no complete answer came (none, a
  // cut one, one carrying another AX).
  virtual std::optional<std::string> request(std::uint8_t id, std::string_view request_bytes,
                                             std::size_t reply_size) = 0;

  // Request calls, AX = id * 256 + 1, as a window: all of them sent before
  // the first answer is read, on one connection that answers them in order.
  // A reply for every call, nothing for one without a complete answer and
  // for every call after it (once the answers are out of step with their
  // requests, none that follows belongs to its request). Answers carry
  // nothing that names their request: a service that swaps two answers of
  // one size cannot be told from one that answers well, but one whose
  // answers do not frame where they should (another AX) is failing. The
  // socket transport sends a window in writes of up to 64 KiB of requests
  // and of answers each, and gives each write one call's deadline for all
  // its answers. Here: request() after request(), up to the first
  // unanswered.
  virtual WindowReplies request_window(std::uint8_t id, const std::vector<WindowCall>& calls);

  // The socket the last call's complete answer came over; nothing when it
  // had none, or when the transport has no sockets.
  virtual std::optional<std::string> answered_at() const { return std::nullopt; }
};

// Where the machine's service listens when CALLSIGN_SYSTEM_SOCKET_DIR does
// not name another directory.
inline constexpr const char* kSystemSocketDirectory = "/run/callsign-service";

// How the socket transport uses connections.
enum class Connections {
  kOnePerCall,  // a fresh connection for every call
  // One connection for call after call, as long as the service keeps it
  // and the socket path stays the same: a long run of calls costs one
  // connect. A kept connection that the service has closed is replaced
  // once, at once; one whose answer does not come within the deadline is
  // not tried again. The installation check is answered from the kept
  // connection while its peer has not hung up: the AX the service gave
  // the last check on it. A window of requests goes out in one write.
  kKept,
};

// The real transport over the service's socket. The socket paths and the
// user id follow `env` at every call; `env` must outlive the transport. The
// call goes to this user's socket when a service trusted there accepts the
// connection, else to the machine's. A peer that runs as neither
// `env.user_id()` nor root (nor, on the machine's socket, as the system
// user callsignd), a missing socket, a
// refused or full connection, a cut answer and an answer not complete
// within `deadline` all count as no answer. Never raises SIGPIPE. A reply
// size above 65535 cannot be framed and gives no answer.
std::unique_ptr<CallsignTransport> make_socket_transport(
    const Environment& env, std::chrono::milliseconds deadline = kCallDeadline,
    Connections connections = Connections::kOnePerCall);

// The same over the one socket `path`, with a fresh connection a call, and
// trusting only `env.user_id()` and root there.
std::unique_ptr<CallsignTransport> make_socket_transport_at(
    const std::string& path, const Environment& env,
    std::chrono::milliseconds deadline = kCallDeadline);

// The socket path of this user's service with identifier `id` under `env`:
// $XDG_RUNTIME_DIR/callsign-service/mpx-XX.sock, or, when XDG_RUNTIME_DIR is
// unset or empty, <tmp>/callsign-service-UID/mpx-XX.sock with <tmp> the
// value of TMPDIR when set and non-empty, else /tmp.
std::string service_socket_path(const Environment& env, std::uint8_t id);

// The socket path of the machine's service with identifier `id`:
// $CALLSIGN_SYSTEM_SOCKET_DIR/mpx-XX.sock, or, when that is unset or empty,
// /run/callsign-service/mpx-XX.sock.
std::string system_socket_path(const Environment& env, std::uint8_t id);

// The identifier `text` selects: the text read as a decimal number
// (common::parse_number; empty or not a number reads as 0), rounded half
// away from zero; a value whose rounded value is 0 or less, or above 255,
// selects 99h.
std::uint8_t service_id_from_text(std::string_view text);

// The identifier SAMAPI selects (service_id_from_text; unset reads as
// empty). Read again at every call.
std::uint8_t read_service_id(const Environment& env);

// True when the check answered with AX low byte 01h and a non-zero high byte.
bool service_installed(CallsignTransport& transport, std::uint8_t id);

// A request call: the reply buffer of `reply_size` bytes, or nothing when
// the service gave no complete answer.
std::optional<std::string> call_service(CallsignTransport& transport, std::uint8_t id,
                                        std::string_view request_bytes, std::size_t reply_size);

// Request calls as one window (CallsignTransport::request_window).
WindowReplies call_service_window(CallsignTransport& transport, std::uint8_t id,
                                  const std::vector<WindowCall>& calls);

// The request layouts.
// Code 3: the one byte 03h.
std::string opening_request();
// Code 4: 04h, four 00h, "?", the call sign as given, 500 blanks, 00h.
std::string call_sign_request(std::string_view call_sign);
// Code 21: 15h, three 00h, the first five characters of the postal code
// (blank-padded when shorter), four 00h, 50 blanks, 00h: 64 bytes.
std::string postal_code_request(std::string_view postal_code);

}  // namespace common
