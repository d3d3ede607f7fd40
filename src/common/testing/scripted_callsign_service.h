// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// A callsign service double that serves the service's frame on a real Unix
// socket from a background thread, so that tests run the client's socket code
// itself. It answers from a script, can misbehave on command (hang, close
// part-way, answer short) and records every frame it received.

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace common::testing {

// How the service goes wrong on every call.
enum class ServiceFault {
  kNone,
  kHang,        // reads the frame and never answers, until the client goes
  kCloseAfter,  // sends only the first `fault_bytes` bytes of its answer, then closes
  kShortReply,  // sends AX and a reply `fault_bytes` short, then waits for the client to go
  // Of the frames that arrived together, answers those with the longest
  // replies first (a service that puts the dearer look-ups first), each in
  // full, and keeps serving.
  kLongestFirst,
};

struct ServiceScript {
  // The AX answered to the installation check; by default the checked AX
  // with AL = 01h, i.e. identifier x 256 + 1: installed.
  std::optional<std::uint16_t> check_ax;
  // The AX answered to a request; by default the request's own.
  std::optional<std::uint16_t> request_ax;
  // Reply text by call sign (the text of a call-sign request between "?" and
  // the first blank, as sent), written at the start of the blank-filled reply
  // buffer. A call sign not listed gets the buffer all blank.
  std::map<std::string, std::string> replies;
  // When set, answers every request in place of `replies`: the reply text
  // for the request bytes, written at the start of the blank-filled buffer.
  std::function<std::string(std::string_view request)> answer;
  ServiceFault fault = ServiceFault::kNone;
  std::size_t fault_bytes = 0;
  // The frames, counted over all connections from 0, before the fault
  // begins: those are answered well.
  std::size_t fault_from_frame = 0;
  // When set, the service dies once it has answered this many frames over
  // all connections: it drops the connection and takes no other.
  std::optional<std::size_t> dies_after;
};

// One frame as the service received it.
struct ReceivedFrame {
  std::uint16_t ax;
  std::uint16_t reply_size;
  std::string request;
};

class ScriptedCallsignService {
 public:
  // Listens on `socket_path` at once, creating its directory (mode 0700) when
  // missing and replacing a stale socket file. Throws std::system_error when
  // it cannot listen.
  ScriptedCallsignService(std::string socket_path, ServiceScript script);
  // Stops serving, drops any open connection and removes the socket file.
  ~ScriptedCallsignService();
  ScriptedCallsignService(const ScriptedCallsignService&) = delete;
  ScriptedCallsignService& operator=(const ScriptedCallsignService&) = delete;

  // Every frame received so far, in order.
  std::vector<ReceivedFrame> frames() const;
  // The connections accepted so far.
  std::size_t connections() const;

 private:
  void serve();
  void serve_connection(int fd);
  // Reads one frame and its index among all received; false when the
  // connection ended first.
  bool read_frame(int fd, ReceivedFrame& frame, std::size_t& index);
  // Answers `frame`, the `index`-th received; false when the connection
  // is to end.
  bool answer_frame(int fd, const ReceivedFrame& frame, std::size_t index);
  // True when bytes wait on `fd` now.
  bool readable_now(int fd) const;
  std::string reply_for(const ReceivedFrame& frame) const;
  // Waits for `fd` to become readable; false when the service is stopping.
  bool wait_readable(int fd) const;
  bool read_exactly(int fd, std::string& bytes, std::size_t count) const;
  void wait_for_client_to_go(int fd) const;

  std::string path_;
  const ServiceScript script_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::vector<ReceivedFrame> frames_;
  std::size_t connections_ = 0;
  std::size_t answered_ = 0;
  bool dead_ = false;
  std::thread thread_;
};

// A fresh directory directly under /tmp, short enough to hold socket paths
// (at most 107 bytes), removed with everything in it afterwards.
class ShortTempDir {
 public:
  ShortTempDir();
  ~ShortTempDir();
  ShortTempDir(const ShortTempDir&) = delete;
  ShortTempDir& operator=(const ShortTempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Binds a Unix socket at `path` (its directory created as for the service,
// a file there replaced) and closes it without listening, leaving a socket
// file that refuses every connection.
void leave_dead_socket(const std::string& path);

}  // namespace common::testing
