// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The write loop: every byte arrives, as it was, across the partial writes
// of a pipe, and each way a write fails ends it with the errno that says
// why. The read: a signal that interrupts it is no failure.

#include "common/descriptor_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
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

TEST(UniqueDescriptor, MovingHandsTheDescriptorOverToBeClosedOnce) {
  int fds[2];
  ASSERT_EQ(0, ::pipe2(fds, O_CLOEXEC));
  ::close(fds[1]);
  UniqueDescriptor first(fds[0]);
  UniqueDescriptor second(std::move(first));
  EXPECT_FALSE(first.valid());
  EXPECT_EQ(fds[0], second.fd());
  UniqueDescriptor third;
  third = std::move(second);
  EXPECT_FALSE(second.valid());
  EXPECT_EQ(fds[0], third.fd());
  third.reset();
  EXPECT_EQ(-1, ::fcntl(fds[0], F_GETFD)) << "closed when its last owner lets it go";
}

// The state letter of thread `tid` of this process: 'S' while it waits.
char thread_state(long tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t paren = line.rfind(')');
  return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}

int g_signal_pipe = -1;

// Interrupts the read, then gives it the bytes it waits for.
void on_interrupt(int) { (void)!::write(g_signal_pipe, "late", 4); }

TEST(ReadSome, ASignalDuringTheReadIsNoFailure) {
  int fds[2];
  ASSERT_EQ(0, ::pipe2(fds, O_CLOEXEC));
  g_signal_pipe = fds[1];
  struct sigaction action {};
  struct sigaction old {};
  action.sa_handler = on_interrupt;  // no SA_RESTART: read(2) itself gives up with EINTR
  ASSERT_EQ(0, ::sigaction(SIGUSR1, &action, &old));
  std::atomic<long> tid{0};
  ssize_t got = 0;
  int error = 0;
  char buffer[16] = {};
  std::thread reader([&] {
    tid = ::syscall(SYS_gettid);
    got = read_some(fds[0], buffer, sizeof buffer);
    error = errno;
  });
  while (tid == 0 || thread_state(tid) != 'S') std::this_thread::yield();
  ::pthread_kill(reader.native_handle(), SIGUSR1);
  reader.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(4, got) << std::strerror(error);
  EXPECT_EQ("late", std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0));
  ::close(fds[1]);
  EXPECT_EQ(0, read_some(fds[0], buffer, sizeof buffer)) << "the end of the pipe";
  ::close(fds[0]);
  errno = 0;
  EXPECT_EQ(-1, read_some(-1, buffer, sizeof buffer));
  EXPECT_EQ(EBADF, errno);
}

}  // namespace
}  // namespace common
