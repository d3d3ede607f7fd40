// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The trust rule over user ids, and its check on a real socket pair, whose
// peer runs as this process's user. Peers of another user are tried where
// a test can switch users: in the client's and the server's tests.

#include "common/peer_credentials.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace common {
namespace {

TEST(PeerCredentials, TrustsOnlySameUserOrRoot) {
  struct Case {
    unsigned peer;
    unsigned own;
    bool trusted;
  } const cases[] = {
      {1000, 1000, true}, {0, 1000, true}, {0, 0, true}, {1001, 1000, false}, {1000, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.trusted, peer_is_trusted(c.peer, c.own)) << c.peer << " seen by " << c.own;
  }
}

TEST(PeerCredentials, ReadsThePeerOfAConnectedSocket) {
  int fds[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
  const unsigned own = ::getuid();
  EXPECT_TRUE(socket_peer_trusted(fds[0], own));
  EXPECT_EQ(own == 0, socket_peer_trusted(fds[0], own + 1)) << "only root is trusted by all";
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(socket_peer_trusted(fds[0], own)) << "no socket, no trust";
}

// The client's rule: the machine's service may also run as the system user.
TEST(PeerCredentials, ClientTrustsTheServicesSystemUser) {
  int fds[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
  const unsigned peer = ::getuid();
  EXPECT_TRUE(service_peer_trusted(fds[0], peer + 1, peer)) << "the system user";
  EXPECT_EQ(peer == 0, service_peer_trusted(fds[0], peer + 1, std::nullopt));
  EXPECT_EQ(peer == 0, service_peer_trusted(fds[0], peer + 1, peer + 2));
  EXPECT_TRUE(service_peer_trusted(fds[0], peer, std::nullopt)) << "the same user";
  ::close(fds[0]);
  ::close(fds[1]);
}

// The service's rule: its user, root, and the members of its callers'
// group, by the peer's group as the kernel recorded it.
TEST(PeerCredentials, ServiceAnswersItsGroupsMembers) {
  int fds[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
  const unsigned peer = ::getuid();
  const unsigned group = ::getegid();
  EXPECT_TRUE(caller_trusted(fds[0], peer, std::nullopt));
  EXPECT_TRUE(caller_trusted(fds[0], peer + 1, group)) << "a member by its group";
  EXPECT_EQ(peer == 0, caller_trusted(fds[0], peer + 1, std::nullopt));
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(caller_trusted(fds[0], peer, group)) << "no socket, no trust";
}

}  // namespace
}  // namespace common
