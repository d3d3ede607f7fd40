// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the socket server in-process, through the real client transport
// and through raw sockets: modes of the directory and the socket, several
// calls on one connection, requests too long or never completed, a slow
// client beside a fast one, memory running out for one connection, a flood
// of clients, stale sockets and a second instance.

#include "callsignd/server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "callsignd/testing/fake_directory.h"
#include "common/callsign_client.h"
#include "common/service_reply.h"
#include "common/testing/map_environment.h"
#include "common/testing/scripted_callsign_service.h"

namespace callsignd {
namespace {

constexpr std::uint8_t kId = 0x99;

std::string frame(std::uint16_t ax, std::uint16_t reply_size, std::string_view request) {
  std::string f;
  const auto length = static_cast<std::uint32_t>(request.size());
  f.push_back(static_cast<char>(ax & 0xFF));
  f.push_back(static_cast<char>(ax >> 8));
  f.push_back(static_cast<char>(reply_size & 0xFF));
  f.push_back(static_cast<char>(reply_size >> 8));
  for (int i = 0; i < 4; ++i) f.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  f.append(request);
  return f;
}

// A raw client connection with bounded waits.
class RawClient {
 public:
  explicit RawClient(const std::string& path)
      : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { ::close(fd_); }

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  void send(std::string_view bytes) {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
              ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
  }
  // Up to `count` bytes, waiting at most 5 seconds in all; fewer when the
  // service closed the connection.
  std::string receive(std::size_t count) {
    std::string bytes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (bytes.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd entry{fd_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      const ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  // True when the service closed the connection (within 5 seconds).
  bool closed_by_service() {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, 5000) <= 0) return false;
    char byte;
    return ::recv(fd_, &byte, 1, 0) == 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// Every case runs with one worker and with several (the number each case
// is given).
class ServerTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  ServerTest() : env_({{"XDG_RUNTIME_DIR", dir_.path()}}, ::getuid()) {
    Station s;
    s.call_sign = "K9AAA";
    s.first_name = "Jane";
    directory_.stations["K9AAA"] = s;
  }
  ~ServerTest() override { stop(); }

  std::string path() const { return common::service_socket_path(env_, kId); }

  void start(std::chrono::milliseconds frame_deadline = Server::kFrameDeadline) {
    listener_ = listen_on(path(), env_, kId);
    ASSERT_EQ(0, ::pipe2(stop_pipe_, O_CLOEXEC));
    thread_ = std::thread([this, frame_deadline] {
      Server(listener_.socket.fd(), kId, std::vector<Directory*>(GetParam(), &directory_),
             Callers{::getuid()}, frame_deadline)
          .run(stop_pipe_[0]);
    });
  }
  void stop() {
    if (!thread_.joinable()) return;
    (void)!::write(stop_pipe_[1], "s", 1);
    thread_.join();
    close_listener(listener_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
  }
  bool installed() {
    const auto transport = common::make_socket_transport(env_);
    return common::service_installed(*transport, kId);
  }
  std::string ask(std::string_view call_sign) {
    const auto transport = common::make_socket_transport(env_);
    return common::call_service(*transport, kId, common::call_sign_request(call_sign), 600)
        .value_or("");
  }

  common::testing::ShortTempDir dir_;
  common::testing::MapEnvironment env_;
  testing::FakeDirectory directory_;
  Listener listener_;
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
};

TEST_P(ServerTest, PrivateDirectoryAndSocket) {
  start();
  struct stat st;
  ASSERT_EQ(0, ::stat((dir_.path() + "/callsign-service").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  ASSERT_EQ(0, ::stat(path().c_str(), &st));
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_P(ServerTest, NarrowsAnOpenDirectoryOfItsUser) {
  ASSERT_EQ(0, ::mkdir((dir_.path() + "/callsign-service").c_str(), 0755));
  start();
  struct stat st;
  ASSERT_EQ(0, ::stat((dir_.path() + "/callsign-service").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
}

TEST_P(ServerTest, AnswersTheClient) {
  start();
  EXPECT_TRUE(installed());
  EXPECT_EQ(0u, ask("K9AAA").find("K9AAA"));
  EXPECT_EQ(std::string(600, ' '), ask("N0NE"));
}

TEST_P(ServerTest, SeveralCallsOnOneConnectionEvenSentTogether) {
  start();
  RawClient client(path());
  ASSERT_TRUE(client.connected());
  client.send(frame(0x9900, 0, ""));
  EXPECT_EQ(std::string("\x01\x99", 2), client.receive(2));
  client.send(frame(0x9901, 600, common::call_sign_request("K9AAA")) + frame(0x9900, 0, "") +
              frame(0x9901, 100, common::opening_request()));
  const std::string answers = client.receive(602 + 2 + 102);
  ASSERT_EQ(706u, answers.size());
  EXPECT_EQ("K9AAA", answers.substr(2, 5));
  EXPECT_EQ(std::string("\x01\x99", 2), answers.substr(602, 2));
  EXPECT_EQ(std::string("\x01\x99", 2), answers.substr(604, 2));
}

TEST_P(ServerTest, RequestLengthAbove4096ClosesUnanswered) {
  start();
  RawClient longest(path());
  longest.send(frame(0x9901, 10, std::string(4096, 'x')));
  EXPECT_EQ(std::string("\x01\x99", 2) + std::string(10, ' '), longest.receive(12));
  RawClient too_long(path());
  too_long.send(frame(0x9901, 10, "").substr(0, 4) + std::string("\x01\x10\x00\x00", 4));
  EXPECT_TRUE(too_long.closed_by_service());
}

TEST_P(ServerTest, IncompleteFrameClosedUnansweredWhileOthersAreServed) {
  // Long enough for a client that sends its frame at once, as every client
  // below does; the slow and the silent one outlast it.
  start(std::chrono::milliseconds(20));
  RawClient slow(path());
  slow.send(frame(0x9901, 600, common::call_sign_request("K9AAA")).substr(0, 20));
  RawClient silent(path());
  // The slow and the silent client hold only their own connections.
  EXPECT_TRUE(installed());
  EXPECT_EQ(0u, ask("K9AAA").find("K9AAA"));
  EXPECT_TRUE(slow.closed_by_service());
  EXPECT_TRUE(silent.closed_by_service());
}

TEST_P(ServerTest, OutOfMemoryClosesOnlyTheConnectionItHappenedOn) {
  directory_.out_of_memory_for.insert("N0MEM");
  start();
  RawClient other(path());
  RawClient failing(path());
  ASSERT_TRUE(other.connected());
  ASSERT_TRUE(failing.connected());
  failing.send(frame(0x9901, 600, common::call_sign_request("N0MEM")));
  EXPECT_TRUE(failing.closed_by_service());
  // The client connected before the failure is served on, and so are new ones.
  other.send(frame(0x9901, 600, common::call_sign_request("K9AAA")));
  const std::string answer = other.receive(602);
  ASSERT_EQ(602u, answer.size());
  EXPECT_EQ("K9AAA", answer.substr(2, 5));
  EXPECT_EQ(0u, ask("K9AAA").find("K9AAA"));
}

TEST_P(ServerTest, FloodOfClientsAllAnswered) {
  start();
  constexpr int kClients = 48;
  constexpr int kCallsEach = 10;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      const auto transport = common::make_socket_transport(env_);
      for (int call = 0; call < kCallsEach; ++call) {
        const std::string reply =
            common::call_service(*transport, kId, common::call_sign_request("K9AAA"), 600)
                .value_or("");
        if (reply.rfind("K9AAA", 0) == 0) ++answered;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(kClients * kCallsEach, answered.load());
}

// Clients at once, each sending its calls several to a frame batch under
// an AX of its own: every answer is the one to its own call, in order, never
// a piece of another client's.
TEST_P(ServerTest, ManyClientsAtOnceEachGetTheirOwnAnswers) {
  constexpr int kClients = 24;
  constexpr int kRounds = 30;
  constexpr int kBatch = 3;
  const auto call_sign_of = [](int client, int call) {
    return "K" + std::to_string(client) + "X" + std::to_string(call % 7);
  };
  for (int client = 0; client < kClients; ++client) {
    for (int call = 0; call < 7; ++call) {
      Station s;
      s.call_sign = call_sign_of(client, call);
      directory_.stations[s.call_sign] = s;
    }
  }
  start();
  std::atomic<int> right{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    clients.emplace_back([&, client] {
      RawClient raw(path());
      const auto ax = static_cast<std::uint16_t>(((client + 1) << 8) | 1);
      const std::string expected_ax{static_cast<char>(ax & 0xFF), static_cast<char>(ax >> 8)};
      for (int round = 0; round < kRounds; ++round) {
        std::string frames;
        for (int i = 0; i < kBatch; ++i) {
          frames += frame(ax, 600, common::call_sign_request(call_sign_of(client, round + i)));
        }
        raw.send(frames);
        const std::string answers = raw.receive(kBatch * 602);
        for (int i = 0; i < kBatch; ++i) {
          const std::string answer =
              answers.substr(std::min<std::size_t>(i * 602, answers.size()), 602);
          const bool ok = answer.size() == 602 && answer.substr(0, 2) == expected_ax &&
                          common::reply_field(answer.substr(2), common::kCallSignWindow) ==
                              call_sign_of(client, round + i);
          ++(ok ? right : wrong);
        }
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(0, wrong.load());
  EXPECT_EQ(kClients * kRounds * kBatch, right.load());
}

// A client that asks for big answers and never takes them holds its own
// connection only, until its deadline closes it.
TEST_P(ServerTest, ClientNotTakingItsAnswersHoldsOnlyItself) {
  start(std::chrono::milliseconds(200));
  RawClient stuck(path());
  std::string frames;
  for (int i = 0; i < 64; ++i) frames += frame(0x9901, 0xFFFF, common::opening_request());
  stuck.send(frames);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(installed());
    EXPECT_EQ(0u, ask("K9AAA").find("K9AAA"));
  }
  // Past its deadline it is closed: what it was sent, then the end, never
  // all of the answers.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  std::size_t taken = 0;
  bool ended = false;
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       !ended && std::chrono::steady_clock::now() < end;) {
    const std::string bytes = stuck.receive(1 << 20);
    taken += bytes.size();
    ended = stuck.closed_by_service();
  }
  EXPECT_TRUE(ended);
  EXPECT_LT(taken, 64u * (2 + 0xFFFF));
}

// A process that holds hundreds of connections keeps only its share; the
// other clients are served at once, not when its connections time out.
TEST_P(ServerTest, ClientHoldingHundredsOfConnectionsCannotKeepOthersOut) {
  constexpr int kHeld = 600;
  int go[2], report[2];
  ASSERT_EQ(0, ::pipe(go));
  ASSERT_EQ(0, ::pipe(report));
  // The other process is made before the server thread starts: a child of
  // a process with one thread only may do what it likes.
  const pid_t hog = ::fork();
  ASSERT_GE(hog, 0);
  if (hog == 0) {
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) ::_exit(1);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < kHeld; ++i) held.push_back(std::make_unique<RawClient>(path()));
    // The service keeps the newest of them, closing the older ones.
    int kept = kHeld;
    for (int round = 0; round < 100 && kept > static_cast<int>(Server::kMaxConnectionsPerProcess);
         ++round) {
      ::usleep(20000);
      kept = 0;
      for (const auto& client : held) {
        pollfd entry{client->fd(), POLLIN, 0};
        kept += ::poll(&entry, 1, 0) == 0 ? 1 : 0;
      }
    }
    (void)!::write(report[1], &kept, sizeof kept);
    (void)!::read(go[0], &byte, 1);
    ::_exit(0);
  }
  start(std::chrono::milliseconds(10000));
  ASSERT_EQ(1, ::write(go[1], "g", 1));
  int kept = -1;
  ASSERT_EQ(static_cast<ssize_t>(sizeof kept), ::read(report[0], &kept, sizeof kept));
  EXPECT_EQ(static_cast<int>(Server::kMaxConnectionsPerProcess), kept);
  // Within the client's 2-second limit, though the held connections would
  // hold their places for 10 seconds.
  EXPECT_TRUE(installed());
  EXPECT_EQ(0u, ask("K9AAA").find("K9AAA"));
  ASSERT_EQ(1, ::write(go[1], "g", 1));
  int status = 0;
  ::waitpid(hog, &status, 0);
  for (const int fd : {go[0], go[1], report[0], report[1]}) ::close(fd);
}

TEST_P(ServerTest, SurvivesEveryCutFrameAndRandomBytes) {
  start();
  const std::string whole = frame(0x9901, 600, common::call_sign_request("K9AAA"));
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    RawClient client(path());
    client.send(whole.substr(0, cut));
  }
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 200; ++i) {
    std::string bytes(next() % 700, '\0');
    for (char& c : bytes) c = static_cast<char>(next() >> 16);
    if (i % 2 == 0 && bytes.size() >= 8)
      bytes[5] = bytes[6] = bytes[7] = '\0';  // plausible lengths
    RawClient client(path());
    client.send(bytes);
  }
  RawClient largest(path());
  largest.send(frame(0x9901, 0xFFFF, common::call_sign_request("K9AAA")));
  EXPECT_EQ(2u + 0xFFFF, largest.receive(2 + 0xFFFF).size());
  EXPECT_TRUE(installed());
  EXPECT_EQ(0u, ask("K9AAA").find("K9AAA"));
}

TEST_P(ServerTest, ReplacesAStaleSocketAndRemovesItsOwn) {
  common::testing::leave_dead_socket(path());
  start();
  EXPECT_TRUE(installed());
  stop();
  EXPECT_NE(0, ::access(path().c_str(), F_OK));
}

TEST_P(ServerTest, RefusesWhenAnotherInstanceRunsOrAnswers) {
  start();
  EXPECT_THROW(listen_on(path(), env_, kId), ServerError);
  EXPECT_TRUE(installed()) << "the running instance keeps its socket";
}

TEST_P(ServerTest, RefusesWhenAnotherServiceAnswersOnThePath) {
  common::testing::ScriptedCallsignService other(path(), {});
  EXPECT_THROW(listen_on(path(), env_, kId), ServerError);
}

TEST_P(ServerTest, RefusesAPathThatIsNotASocket) {
  ASSERT_EQ(0, ::mkdir((dir_.path() + "/callsign-service").c_str(), 0700));
  ASSERT_EQ(0, ::close(::open(path().c_str(), O_CREAT | O_WRONLY, 0600)));
  EXPECT_THROW(listen_on(path(), env_, kId), ServerError);
}

TEST_P(ServerTest, RefusesPeersOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  start();
  // Let another user reach the socket, so that only the peer check stands.
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0755));
  ASSERT_EQ(0, ::chmod((dir_.path() + "/callsign-service").c_str(), 0755));
  ASSERT_EQ(0, ::chmod(path().c_str(), 0666));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    RawClient client(path());
    if (!client.connected()) ::_exit(4);
    client.send(frame(0x9900, 0, ""));
    ::_exit(client.receive(2).empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "1: answered, 3: no setuid, 4: no connection";
  EXPECT_TRUE(installed()) << "and still serves its own user";
}

INSTANTIATE_TEST_SUITE_P(Workers, ServerTest, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<std::size_t>& workers) {
                           return "Workers" + std::to_string(workers.param);
                         });

}  // namespace
}  // namespace callsignd
