// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The write loop: every byte arrives, as it was, across the partial writes
// of a pipe, and each way a write fails ends it with the errno that says
// why.

#include "common/descriptor_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

namespace common {
namespace {

TEST(WriteAll, EveryByteArrivesAcrossPartialWrites) {
  // Four times a pipe's usual capacity, every byte value among them.
  std::string bytes(4 << 16, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 256);
  int fds[2];
  ASSERT_EQ(0, ::pipe2(fds, O_CLOEXEC));
  std::string received;
  std::thread reader([&] {
    char buffer[1000];  // small reads, so the writer finds the pipe full
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
    }
  });
  const bool written = write_all(fds[1], bytes);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_TRUE(written);
  EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size() << " bytes";
}

TEST(WriteAll, FailuresKeepTheirErrno) {
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(0, ::pipe2(fds, O_CLOEXEC));
  ::close(fds[0]);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  struct Case {
    const char* what;
    int fd;
    int expected_errno;
  } const cases[] = {
      {"closed descriptor", -1, EBADF},
      {"pipe without a reader", fds[1], EPIPE},
      {"full device", full, ENOSPC},
  };
  for (const Case& c : cases) {
    if (c.fd == full && full < 0) continue;  // no /dev/full here
    errno = 0;
    EXPECT_FALSE(write_all(c.fd, "bytes")) << c.what;
    EXPECT_EQ(c.expected_errno, errno) << c.what;
  }
  EXPECT_TRUE(write_all(-1, "")) << "nothing to write is no failure";
  ::close(fds[1]);
  if (full >= 0) ::close(full);
  std::signal(SIGPIPE, old_handler);
}

}  // namespace
}  // namespace common
