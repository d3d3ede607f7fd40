// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the count of connections by process, on socket pairs: a process
// at its share loses its oldest (its client sees the end), nobody else's;
// the service stops accepting at the most and is told when room is made.

#include "callsignd/admissions.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "common/descriptor_io.h"

namespace callsignd {
namespace {

// A connection as the service holds it, and its client's end.
struct Pair {
  Pair() {
    int fds[2];
    EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds));
    served = common::UniqueDescriptor(fds[0]);
    client = common::UniqueDescriptor(fds[1]);
  }
  // Whether the client sees the end of the connection.
  bool ended() const {
    pollfd entry{client.fd(), POLLIN, 0};
    char byte;
    return ::poll(&entry, 1, 0) == 1 && ::recv(client.fd(), &byte, 1, MSG_DONTWAIT) == 0;
  }
  common::UniqueDescriptor served;
  common::UniqueDescriptor client;
};

TEST(Admissions, AProcessAtItsShareLosesItsOldestAndNobodyElses) {
  Admissions admissions(10, 2);
  std::vector<Pair> pairs(5);
  // Process 7 holds 0, 1, 3, 4; process 8 holds 2.
  const int process[] = {7, 7, 8, 7, 7};
  std::vector<std::uint64_t> tickets;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    tickets.push_back(admissions.admit(pairs[i].served.fd(), process[i]));
  }
  const bool ended[] = {true, true, false, false, false};
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(ended[i], pairs[i].ended()) << "connection " << i;
  }
  // The dropped ones were counted out already: leaving again is nothing.
  EXPECT_FALSE(admissions.leave(7, tickets[0]));
  EXPECT_FALSE(admissions.leave(7, tickets[1]));
  // Process 7 leaves one and has room for another without losing one.
  EXPECT_FALSE(admissions.leave(7, tickets[3]));
  Pair next;
  admissions.admit(next.served.fd(), 7);
  EXPECT_FALSE(pairs[4].ended());
  EXPECT_FALSE(next.ended());
}

// A client that calls and hangs up quickly can reach its share before the
// workers see its old connections go: those count for nothing, and its live
// connections stay.
TEST(Admissions, ConnectionsTheClientHungUpAreForgottenBeforeALiveOneIsLost) {
  Admissions admissions(10, 2);
  Pair live;
  Pair hung_up;
  admissions.admit(live.served.fd(), 7);
  const std::uint64_t ticket = admissions.admit(hung_up.served.fd(), 7);
  hung_up.client.reset();
  Pair next;
  admissions.admit(next.served.fd(), 7);
  EXPECT_FALSE(live.ended());
  EXPECT_FALSE(next.ended());
  EXPECT_FALSE(admissions.leave(7, ticket)) << "counted out when it was forgotten";
  // At its share with two live ones, the oldest goes as before.
  Pair third;
  admissions.admit(third.served.fd(), 7);
  EXPECT_TRUE(live.ended());
  EXPECT_FALSE(next.ended());
}

TEST(Admissions, StopsAtTheMostAndTellsWhenRoomIsMade) {
  Admissions admissions(3, 64);
  std::vector<Pair> pairs(3);
  std::vector<std::uint64_t> tickets;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_TRUE(admissions.has_room());
    tickets.push_back(admissions.admit(pairs[i].served.fd(), static_cast<int>(100 + i)));
  }
  EXPECT_FALSE(admissions.has_room());
  EXPECT_TRUE(admissions.leave(101, tickets[1])) << "room made below the most";
  EXPECT_TRUE(admissions.has_room());
  EXPECT_FALSE(admissions.leave(100, tickets[0])) << "room there already";
  EXPECT_FALSE(admissions.leave(101, tickets[1])) << "counted out once";
  EXPECT_TRUE(admissions.has_room());
  for (const Pair& pair : pairs) EXPECT_FALSE(pair.ended());
}

}  // namespace
}  // namespace callsignd
