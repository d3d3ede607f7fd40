// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The callsign service client: the identifier rule, the request layouts and
// the socket transport that stands where the DOS programs called the
// multiplex interrupt. Every way a call can go wrong
// ends in "no answer" within the call's deadline, never in a hang, a signal
// or an exception.

#include "callsign_client.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <utility>
#include <vector>

#include "byte_text.h"
#include "descriptor_io.h"
#include "numbers.h"
#include "peer_credentials.h"
#include "service_request.h"

namespace common {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string hex_byte(std::uint8_t value) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

// The value of a variable, with an unset one and an empty one alike empty.
std::string variable(const Environment& env, const std::string& name) {
  return env.get(name).value_or("");
}

// The directory that holds the sockets of this user's service.
std::string user_socket_directory(const Environment& env) {
  const std::string runtime = variable(env, "XDG_RUNTIME_DIR");
  if (!runtime.empty()) return runtime + "/callsign-service";
  std::string temp = variable(env, "TMPDIR");
  if (temp.empty()) temp = "/tmp";
  return temp + "/callsign-service-" + format_integer(env.user_id());
}

// The directory that holds the sockets of the machine's service.
std::string system_socket_directory(const Environment& env) {
  const std::string named = variable(env, "CALLSIGN_SYSTEM_SOCKET_DIR");
  return named.empty() ? std::string(kSystemSocketDirectory) : named;
}

std::string socket_name(std::uint8_t id) { return "/mpx-" + hex_byte(id) + ".sock"; }

// The end of one call's time.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds budget) : end_(SteadyClock::now() + budget) {}

  // Milliseconds left, rounded up, for poll(); 0 once the time is up.
  int remaining_ms() const {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }

 private:
  SteadyClock::time_point end_;
};

// A socket descriptor that closes itself.
using Socket = UniqueDescriptor;

// Waits until `fd` is ready for `events` or has hung up; false when the
// deadline passed first or poll failed.
bool wait_for(int fd, short events, const Deadline& deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, deadline.remaining_ms());
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

bool fill_address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  return true;
}

// Connects without waiting: a Unix socket connects at once, or refuses, or
// reports a full queue (EAGAIN), which means the service has stopped
// accepting, so it counts as not there.
bool connect_now(const Socket& socket, const std::string& path) {
  sockaddr_un address;
  if (!fill_address(path, address)) return false;
  return ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Connects `socket` to a service at `path` that runs as this user, root or
// the user `service_uid()` gives; false when there is none. The service's
// user is asked for only once a service has accepted: where none listens,
// as in most runs, no user database is read.
template <typename ServiceUid>
bool connect_to_service(const Socket& socket, const std::string& path, unsigned own_uid,
                        ServiceUid&& service_uid) {
  return socket.valid() && connect_now(socket, path) &&
         service_peer_trusted(socket.fd(), own_uid, service_uid());
}

std::unique_ptr<Socket> new_socket() {
  return std::make_unique<Socket>(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// Where a call looks for the service, in order, and whom it trusts there.
struct Place {
  std::string path;
  bool system;  // the machine's socket, where its system user is trusted too
};

bool send_all(const Socket& socket, std::string_view bytes, const Deadline& deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a service that went away gives EPIPE, not SIGPIPE.
    const ssize_t sent = ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && errno == EAGAIN) {
      if (!wait_for(socket.fd(), POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Exactly `count` bytes, or nothing when the peer closed or the deadline
// passed before they all came.
std::optional<std::string> receive_exactly(const Socket& socket, std::size_t count,
                                           const Deadline& deadline) {
  std::string bytes(count, '\0');
  std::size_t have = 0;
  while (have < count) {
    const ssize_t got = ::recv(socket.fd(), bytes.data() + have, count - have, 0);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else if (got < 0 && errno == EAGAIN) {
      if (!wait_for(socket.fd(), POLLIN, deadline)) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

// AX, reply size, request length, request.
std::string encode_frame(std::uint16_t ax, std::uint16_t reply_size, std::string_view request) {
  std::string frame(kFrameHeaderSize, '\0');
  write_frame_header({ax, reply_size, static_cast<std::uint32_t>(request.size())}, frame.data());
  frame.append(request);
  return frame;
}

struct Answer {
  std::uint16_t ax;
  std::string reply;
};

// The bytes of requests, and of answers, that one write and one read of a
// window carry at most: far below the socket buffers of any system, so
// that neither side ever waits on the other while both are writing.
constexpr std::size_t kWindowBytes = 64 * 1024;

// True while a kept connection's peer has neither hung up nor sent
// anything it was not asked for: a connection to the same service as at
// its last answer.
bool peer_still_there(const Socket& socket) {
  pollfd entry{socket.fd(), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready == 0;
}

// A kept connection waits in its reads and writes, each within `deadline`
// (a window's answers are read in one read); false when the socket cannot
// be set so.
bool set_time_limits(const Socket& socket, std::chrono::milliseconds deadline) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(deadline - seconds);
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(seconds.count());
  limit.tv_usec = static_cast<suseconds_t>(micros.count());
  return ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0 &&
         ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

// Waits in reads and writes (`wait`), or returns at once from them.
bool set_waiting(const Socket& socket, bool wait) {
  return ::fcntl(socket.fd(), F_SETFL, wait ? 0 : O_NONBLOCK) == 0;
}

// All of `bytes` on a socket that waits, within its time limit.
bool send_waiting(const Socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (!(sent < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

// How one read of a window's answers ended.
enum class WindowRead {
  kWhole,   // every byte asked for came
  kClosed,  // the peer closed or failed before they did
  kLate,    // the time limit passed before they did
};

// Reads into `bytes` from `have` on until it is full, on a socket that
// waits, within its time limit; `have` is what has come. A read cut short
// before `deadline` (a signal) goes on.
WindowRead receive_window(const Socket& socket, std::string& bytes, std::size_t& have,
                          const Deadline& deadline) {
  while (have < bytes.size()) {
    const ssize_t got = ::recv(socket.fd(), bytes.data() + have, bytes.size() - have, MSG_WAITALL);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
      if (have < bytes.size() && deadline.remaining_ms() == 0) return WindowRead::kLate;
    } else if (got == 0) {
      return WindowRead::kClosed;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return WindowRead::kLate;
    } else if (errno != EINTR) {
      return WindowRead::kClosed;
    }
  }
  return WindowRead::kWhole;
}

class SocketTransport final : public CallsignTransport {
 public:
  // `fixed`: the one socket to call; without it, this user's socket when a
  // service accepts there, else the machine's.
  SocketTransport(const Environment& env, std::chrono::milliseconds deadline,
                  Connections connections, std::optional<std::string> fixed)
      : env_(env),
        deadline_(deadline),
        keep_(connections == Connections::kKept),
        fixed_(std::move(fixed)) {}

  std::optional<std::uint16_t> check(std::uint8_t id) override {
    if (keep_ && kept_ && kept_check_ && kept_check_->first == id && kept_key_ == key_of(id)) {
      if (peer_still_there(*kept_)) {
        answered_at_ = kept_path_;
        return kept_check_->second;
      }
      drop_kept();
    }
    const auto answer = exchange(id, frame_ax(id, kInstallationCheck), {}, 0);
    if (!answer) return std::nullopt;
    if (kept_) kept_check_ = std::make_pair(id, answer->ax);
    return answer->ax;
  }

  std::optional<std::string> request(std::uint8_t id, std::string_view request_bytes,
                                     std::size_t reply_size) override {
    const std::uint16_t ax = frame_ax(id, kRequestCall);
    auto answer = exchange(id, ax, request_bytes, reply_size);
    // A service answers a request with the AX it came with; another AX is
    // an answer to something else, or none.
    if (!answer || answer->ax != ax) return std::nullopt;
    return std::move(answer->reply);
  }

  WindowReplies request_window(std::uint8_t id, const std::vector<WindowCall>& calls) override {
    if (!keep_) return CallsignTransport::request_window(id, calls);
    answered_at_.reset();
    WindowReplies replies;
    replies.reserve(calls.size());
    while (replies.size() < calls.size() && send_part(id, calls, replies)) {
    }
    replies.resize(calls.size());
    return replies;
  }

  std::optional<std::string> answered_at() const override { return answered_at_; }

 private:
  std::vector<Place> places(std::uint8_t id) const {
    if (fixed_) return {{*fixed_, false}};
    return {{service_socket_path(env_, id), false}, {system_socket_path(env_, id), true}};
  }

  std::string key_of(std::uint8_t id) const {
    std::string key;
    for (const Place& place : places(id)) key += place.path + '\n';
    return key;
  }

  void drop_kept() {
    kept_.reset();
    kept_check_.reset();
  }

  // Makes the kept connection for `id` when there is none to these places;
  // false when no service accepts one.
  bool ensure_kept(std::uint8_t id) {
    const std::string key = key_of(id);
    if (kept_ && kept_key_ == key) return true;
    drop_kept();
    auto connected = connect_first(places(id));
    if (!connected || !set_time_limits(*connected->first, deadline_)) return false;
    kept_ = std::move(connected->first);
    kept_key_ = key;
    kept_path_ = std::move(connected->second);
    return true;
  }

  // The calls of `calls` from replies.size() on that fit kWindowBytes, sent
  // in one write and read in one read on the kept connection; their
  // replies are appended to `replies`, up to the first without an answer
  // (that one appended as nothing, and false returned). A connection that
  // was kept from before and turns out closed before any answer is made
  // again once.
  bool send_part(std::uint8_t id, const std::vector<WindowCall>& calls, WindowReplies& replies) {
    const std::uint16_t ax = frame_ax(id, kRequestCall);
    std::string frames;
    std::vector<std::size_t> answer_ends;
    std::size_t answer_bytes = 0;
    for (std::size_t i = replies.size(); i < calls.size(); ++i) {
      const WindowCall& call = calls[i];
      if (call.reply_size > 0xFFFF || call.request.size() > 0xFFFFFFFFu) break;
      const std::size_t frame_size = kFrameHeaderSize + call.request.size();
      const std::size_t answer_size = kAnswerAxSize + call.reply_size;
      if (!answer_ends.empty() && (frames.size() + frame_size > kWindowBytes ||
                                   answer_bytes + answer_size > kWindowBytes)) {
        break;
      }
      frames += encode_frame(ax, static_cast<std::uint16_t>(call.reply_size), call.request);
      answer_bytes += answer_size;
      answer_ends.push_back(answer_bytes);
    }
    if (answer_ends.empty()) {
      replies.emplace_back();  // a call that cannot be framed
      return false;
    }
    const bool reused = kept_ && kept_key_ == key_of(id);
    std::string bytes(answer_bytes, '\0');
    std::size_t have = 0;
    WindowRead read = exchange_part(id, frames, bytes, have);
    if (reused && have == 0 && read == WindowRead::kClosed) {
      read = exchange_part(id, frames, bytes, have);
    }
    std::size_t start = 0;
    for (const std::size_t end : answer_ends) {
      if (end > have || read_answer_ax(std::string_view(bytes).substr(start)) != ax) {
        // A cut answer, or one with another AX: the answers are out of
        // step with the requests from here on.
        replies.emplace_back();
        drop_kept();
        return false;
      }
      replies.emplace_back(bytes.substr(start + kAnswerAxSize, end - start - kAnswerAxSize));
      answered_at_ = kept_path_;
      start = end;
    }
    return true;
  }

  // One write of `frames` and one read of their answers into `bytes` on the
  // kept connection, made first when there is none.
  WindowRead exchange_part(std::uint8_t id, std::string_view frames, std::string& bytes,
                           std::size_t& have) {
    if (!ensure_kept(id)) return WindowRead::kClosed;
    if (!set_waiting(*kept_, true)) {
      drop_kept();
      return WindowRead::kClosed;
    }
    WindowRead read = WindowRead::kClosed;
    const Deadline deadline(deadline_);
    if (send_waiting(*kept_, frames)) read = receive_window(*kept_, bytes, have, deadline);
    if (read != WindowRead::kWhole || !set_waiting(*kept_, false)) drop_kept();
    return read;
  }

  // One call: the answer in full, or nothing. A kept connection that fails
  // at once may just have been closed by the service while it idled: the
  // call is made once more on a fresh one. One that ran out of time is a
  // service that does not answer, and is not given the time twice.
  std::optional<Answer> exchange(std::uint8_t id, std::uint16_t ax, std::string_view request,
                                 std::size_t reply_size) {
    answered_at_.reset();
    if (reply_size > 0xFFFF || request.size() > 0xFFFFFFFFu) return std::nullopt;
    const std::vector<Place> candidates = places(id);
    std::string key;
    for (const Place& place : candidates) key += place.path + '\n';
    const std::string frame = encode_frame(ax, static_cast<std::uint16_t>(reply_size), request);
    const bool reused = kept_ && kept_key_ == key;
    const Deadline deadline(deadline_);
    if (auto answer = exchange_once(candidates, key, frame, reply_size, reused, deadline)) {
      return answer;
    }
    if (reused && deadline.remaining_ms() > 0) {
      return exchange_once(candidates, key, frame, reply_size, false, Deadline(deadline_));
    }
    return std::nullopt;
  }

  // A fresh connection to the first of `candidates` that accepts one from
  // a service trusted there, and its path; nothing when none does.
  std::optional<std::pair<std::unique_ptr<Socket>, std::string>> connect_first(
      const std::vector<Place>& candidates) {
    for (const Place& place : candidates) {
      std::unique_ptr<Socket> socket = new_socket();
      const auto service_uid = [&]() -> std::optional<unsigned> {
        return place.system ? system_user() : std::nullopt;
      };
      if (connect_to_service(*socket, place.path, env_.user_id(), service_uid)) {
        return std::make_pair(std::move(socket), place.path);
      }
    }
    return std::nullopt;
  }

  std::optional<Answer> exchange_once(const std::vector<Place>& candidates, const std::string& key,
                                      std::string_view frame, std::size_t reply_size, bool reuse,
                                      const Deadline& deadline) {
    std::unique_ptr<Socket> fresh;
    std::string path = kept_path_;
    if (!reuse) {
      drop_kept();
      auto connected = connect_first(candidates);
      if (!connected) return std::nullopt;
      fresh = std::move(connected->first);
      path = std::move(connected->second);
    }
    const Socket& socket = reuse ? *kept_ : *fresh;
    std::optional<std::string> bytes;
    if (send_all(socket, frame, deadline))
      bytes = receive_exactly(socket, kAnswerAxSize + reply_size, deadline);
    if (!bytes) {
      drop_kept();
      return std::nullopt;
    }
    if (keep_ && !reuse && set_time_limits(*fresh, deadline_)) {
      kept_ = std::move(fresh);
      kept_key_ = key;
      kept_path_ = path;
    }
    answered_at_ = path;
    return Answer{read_answer_ax(*bytes), bytes->substr(kAnswerAxSize)};
  }

  // The machine service's user id, looked up once.
  std::optional<unsigned> system_user() {
    if (!system_user_looked_up_) {
      system_user_ = service_user_id();
      system_user_looked_up_ = true;
    }
    return system_user_;
  }

  const Environment& env_;
  std::chrono::milliseconds deadline_;
  bool keep_;
  std::optional<std::string> fixed_;
  std::unique_ptr<Socket> kept_;  // the connection kept between calls
  std::string kept_key_;          // the places it was looked for in
  std::string kept_path_;         // the socket it is connected to
  // The identifier and AX of the last check answered on it.
  std::optional<std::pair<std::uint8_t, std::uint16_t>> kept_check_;
  std::optional<std::string> answered_at_;
  bool system_user_looked_up_ = false;
  std::optional<unsigned> system_user_;
};

}  // namespace

std::unique_ptr<CallsignTransport> make_socket_transport(const Environment& env,
                                                         std::chrono::milliseconds deadline,
                                                         Connections connections) {
  return std::make_unique<SocketTransport>(env, deadline, connections, std::nullopt);
}

std::unique_ptr<CallsignTransport> make_socket_transport_at(const std::string& path,
                                                            const Environment& env,
                                                            std::chrono::milliseconds deadline) {
  return std::make_unique<SocketTransport>(env, deadline, Connections::kOnePerCall, path);
}

std::string service_socket_path(const Environment& env, std::uint8_t id) {
  return user_socket_directory(env) + socket_name(id);
}

std::string system_socket_path(const Environment& env, std::uint8_t id) {
  return system_socket_directory(env) + socket_name(id);
}

std::uint8_t service_id_from_text(std::string_view text) {
  const double rounded = std::round(parse_number(text));
  // Above 255 the identifier would no longer fit the high byte of AX.
  if (rounded <= 0 || rounded > 255) return kDefaultServiceId;
  return static_cast<std::uint8_t>(rounded);
}

std::uint8_t read_service_id(const Environment& env) {
  return service_id_from_text(variable(env, "SAMAPI"));
}

bool service_installed(CallsignTransport& transport, std::uint8_t id) {
  const std::optional<std::uint16_t> ax = transport.check(id);
  return ax && (*ax & 0xFF) == 0x01 && (*ax >> 8) != 0;
}

std::optional<std::string> call_service(CallsignTransport& transport, std::uint8_t id,
                                        std::string_view request_bytes, std::size_t reply_size) {
  return transport.request(id, request_bytes, reply_size);
}

WindowReplies call_service_window(CallsignTransport& transport, std::uint8_t id,
                                  const std::vector<WindowCall>& calls) {
  return transport.request_window(id, calls);
}

WindowReplies CallsignTransport::request_window(std::uint8_t id,
                                                const std::vector<WindowCall>& calls) {
  WindowReplies replies;
  replies.reserve(calls.size());
  for (const WindowCall& call : calls) {
    replies.push_back(request(id, call.request, call.reply_size));
    if (!replies.back()) break;
  }
  replies.resize(calls.size());
  return replies;
}

std::string opening_request() { return std::string(1, kOpeningRequestCode); }

std::string call_sign_request(std::string_view call_sign) {
  std::string request(kCallSignOffset, '\0');
  request[0] = kCallSignRequestCode;
  request[kCallSignOffset - 1] = '?';
  request.append(call_sign);
  request.append(kCallSignTrailer - 1, ' ');
  request.push_back('\0');
  return request;
}

std::string postal_code_request(std::string_view postal_code) {
  std::string request(kPostalCodeOffset, '\0');
  request[0] = kPostalCodeRequestCode;
  std::string code(postal_code.substr(0, kPostalCodeLength));
  code.resize(kPostalCodeLength, ' ');
  request.append(code);
  request.append(4, '\0');
  request.append(50, ' ');
  request.push_back('\0');
  return request;
}

}  // namespace common
