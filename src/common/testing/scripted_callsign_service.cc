// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The scripted callsign service: one background thread that accepts
// connections one after another and answers their frames from the script.
// A pipe wakes it for shutdown, so no wait of the thread outlives the double.

#include "common/testing/scripted_callsign_service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace common::testing {
namespace {

// Plays the server side of a framed protocol on one thread. A frame is an 8-byte little-endian
// header (AX, reply size, request length) and then the request; the answer is two AX bytes and the
// reply. The constructor sets up the listening socket and the stop pipe before it starts the
// thread, which uses both. Waits for incoming data watch the pipe as well, so one byte from the
// destructor ends the nested loops and lets the join finish. The mutex guards the records that
// tests read while the thread is still adding to them.
[[noreturn]] void fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path that fills sun_path exactly is refused too, because one zero byte must remain as
  // terminator. errno is set by hand since fail() builds its exception from it.
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    fail("socket path " + path);
  }
  path.copy(address.sun_path, path.size());
  return address;
}

int bound_socket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("socket");
  const sockaddr_un address = address_of(path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // close() may change errno, so the bind error is saved across it for fail().
    const int err = errno;
    ::close(fd);
    errno = err;
    fail("bind " + path);
  }
  return fd;
}

void make_private_directory(const std::string& socket_path) {
  const std::string dir = std::filesystem::path(socket_path).parent_path().string();
  // Only the last directory level is created. One that already exists is accepted, with its mode
  // left as it is.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) fail("mkdir " + dir);
}

unsigned little_endian(std::string_view bytes) {
  unsigned value = 0;
  // Goes from the last byte to the first, so the last becomes the most significant: bytes 34h 12h
  // give 1234h.
  for (std::size_t i = bytes.size(); i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

void send_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would kill the test process.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // the client went; nothing more to tell it
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// The call sign a call-sign request carries: from offset 6 to the first blank.
std::string requested_call_sign(std::string_view request) {
  // The size check keeps substr(6) from throwing. Without a blank after offset 6, the whole rest
  // is the call sign.
  if (request.size() < 6 || request[0] != '\x04') return {};
  const std::string_view rest = request.substr(6);
  return std::string(rest.substr(0, rest.find(' ')));
}

}  // namespace

ScriptedCallsignService::ScriptedCallsignService(std::string socket_path, ServiceScript script)
    : path_(std::move(socket_path)), script_(std::move(script)) {
  make_private_directory(path_);
  ::unlink(path_.c_str());
  listen_fd_ = bound_socket(path_);
  if (::listen(listen_fd_, 8) != 0) fail("listen " + path_);
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) fail("pipe");
  // Clients may already connect before the thread first accepts, because the kernel queues them
  // once listen() has succeeded.
  thread_ = std::thread([this] { serve(); });
}

ScriptedCallsignService::~ScriptedCallsignService() {
  const char stop = 's';
  (void)!::write(stop_pipe_[1], &stop, 1);
  // The join comes before the descriptors are closed, as the thread still uses them; it also makes
  // the thread's last change to listen_fd_ visible here.
  thread_.join();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  ::close(stop_pipe_[0]);
  ::close(stop_pipe_[1]);
  ::unlink(path_.c_str());
}

std::size_t ScriptedCallsignService::connections() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

std::vector<ReceivedFrame> ScriptedCallsignService::frames() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return frames_;
}

void ScriptedCallsignService::serve() {
  // Connections are served strictly one at a time: a second client waits in the listen queue until
  // the first one's connection ends.
  while (wait_readable(listen_fd_)) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++connections_;
    }
    serve_connection(fd);
    ::close(fd);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (dead_) {
      // Dead: connections are refused from now on.
      ::close(listen_fd_);
      // Tells the destructor that this descriptor is already closed, so it is not closed twice.
      listen_fd_ = -1;
      return;
    }
  }
}

bool ScriptedCallsignService::read_frame(int fd, ReceivedFrame& frame, std::size_t& index) {
  std::string header;
  if (!read_exactly(fd, header, 8)) return false;
  frame = {static_cast<std::uint16_t>(little_endian(header.substr(0, 2))),
           static_cast<std::uint16_t>(little_endian(header.substr(2, 2))),
           {}};
  if (!read_exactly(fd, frame.request, little_endian(header.substr(4, 4)))) return false;
  // A frame is recorded only when its request is complete, so a connection cut part-way adds none.
  // The index runs on across connections, as fault_from_frame expects.
  const std::lock_guard<std::mutex> lock(mutex_);
  index = frames_.size();
  frames_.push_back(frame);
  return true;
}

bool ScriptedCallsignService::readable_now(int fd) const {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

void ScriptedCallsignService::serve_connection(int fd) {
  ReceivedFrame frame;
  std::size_t index = 0;
  while (read_frame(fd, frame, index)) {
    std::vector<std::pair<ReceivedFrame, std::size_t>> batch;
    batch.emplace_back(std::move(frame), index);
    if (script_.fault == ServiceFault::kLongestFirst) {
      // Only frames that have begun to arrive join the batch, but such a frame is then read to its
      // end, even if that means waiting.
      while (readable_now(fd) && read_frame(fd, frame, index)) {
        batch.emplace_back(std::move(frame), index);
      }
      // The last index decides for the whole batch: with fault_from_frame 2, a batch of frames 1
      // and 2 is sorted entirely. The stable sort keeps arrival order among equal sizes.
      if (batch.back().second >= script_.fault_from_frame) {
        std::stable_sort(batch.begin(), batch.end(), [](const auto& a, const auto& b) {
          return a.first.reply_size > b.first.reply_size;
        });
      }
    }
    for (const auto& [received, received_index] : batch) {
      if (!answer_frame(fd, received, received_index)) return;
    }
  }
}

bool ScriptedCallsignService::answer_frame(int fd, const ReceivedFrame& frame, std::size_t index) {
  // A zero low byte marks an installation check. By default 1500h is answered with 1501h, while
  // any other request gets its own AX back.
  const bool is_check = (frame.ax & 0xFF) == 0;
  std::uint16_t ax = frame.ax;
  if (is_check) {
    ax = script_.check_ax.value_or(static_cast<std::uint16_t>((frame.ax & 0xFF00) | 1));
  } else {
    ax = script_.request_ax.value_or(frame.ax);
  }
  std::string answer{static_cast<char>(ax & 0xFF), static_cast<char>(ax >> 8)};
  answer += reply_for(frame);
  const ServiceFault fault = index < script_.fault_from_frame ? ServiceFault::kNone : script_.fault;
  switch (fault) {
    case ServiceFault::kNone:
    case ServiceFault::kLongestFirst: {
      send_bytes(fd, answer);
      const std::lock_guard<std::mutex> lock(mutex_);
      // Counts only answers sent in full, and only when dies_after is set. With dies_after 2, the
      // second answer sets dead_, the false result ends the connection, and serve() then closes
      // the listener.
      dead_ = script_.dies_after && ++answered_ >= *script_.dies_after;
      return !dead_;
    }
    case ServiceFault::kHang:
      wait_for_client_to_go(fd);
      return false;
    case ServiceFault::kCloseAfter:
      // The count includes the two AX bytes: 3 sends AX and one reply byte. A count beyond the
      // answer's length sends all of it.
      send_bytes(fd, std::string_view(answer).substr(0, script_.fault_bytes));
      return false;
    case ServiceFault::kShortReply:
      // The cut never reaches the two AX bytes: a 10-byte reply with fault_bytes 20 loses 10 bytes
      // and leaves AX alone.
      answer.resize(answer.size() - std::min(script_.fault_bytes, answer.size() - 2));
      send_bytes(fd, answer);
      wait_for_client_to_go(fd);
      return false;
  }
  return false;
}

std::string ScriptedCallsignService::reply_for(const ReceivedFrame& frame) const {
  std::string reply(frame.reply_size, ' ');
  if ((frame.ax & 0xFF) == 0) return reply;
  std::string text;
  if (script_.answer) {
    text = script_.answer(frame.request);
  } else if (const auto it = script_.replies.find(requested_call_sign(frame.request));
             it != script_.replies.end()) {
    text = it->second;
  }
  // The reply keeps exactly the size the client asked for: "ABCDE" becomes "ABC" for size 3, and
  // gains three trailing blanks for size 8.
  reply.replace(0, std::min(text.size(), reply.size()), text, 0, reply.size());
  return reply;
}

bool ScriptedCallsignService::wait_readable(int fd) const {
  for (;;) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The stop byte is never read from the pipe, so every later wait fails as well. Testing it
    // first lets shutdown win over a busy client.
    if (entries[1].revents != 0) return false;
    // Hang-ups and errors count as readable too; the recv() or accept4() that follows reports
    // them.
    if (entries[0].revents != 0) return true;
  }
}

bool ScriptedCallsignService::read_exactly(int fd, std::string& bytes, std::size_t count) const {
  bytes.assign(count, '\0');
  std::size_t have = 0;
  while (have < count) {
    if (!wait_readable(fd)) return false;
    const ssize_t got = ::recv(fd, bytes.data() + have, count - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    have += static_cast<std::size_t>(got);
  }
  return true;
}

void ScriptedCallsignService::wait_for_client_to_go(int fd) const {
  char discard[256];
  // Whatever the client still sends is dropped without being recorded as frames.
  while (wait_readable(fd)) {
    const ssize_t got = ::recv(fd, discard, sizeof discard, 0);
    if (got == 0 || (got < 0 && errno != EINTR)) return;
  }
}

ShortTempDir::ShortTempDir() {
  char name[] = "/tmp/cs-XXXXXX";
  if (::mkdtemp(name) == nullptr) fail("mkdtemp");
  path_ = name;
}

ShortTempDir::~ShortTempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Closing a bound Unix socket does not delete its file, which is why the name stays behind.
void leave_dead_socket(const std::string& path) {
  make_private_directory(path);
  ::unlink(path.c_str());
  ::close(bound_socket(path));
}

}  // namespace common::testing
