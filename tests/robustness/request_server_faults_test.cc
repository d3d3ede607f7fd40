// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The real request server in a scratch BBS directory, under the faults a BBS
// in the field meets: lookup and request files of 300 MB without a line end
// (memory must stay small), SIGKILL at any moment of a 2 MB reply (the next
// run must find no torn message), two runs started at once (every message
// answered once), and a directory held by another run (the run waits).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/numbers.h"
#include "common/testing/scratch_dir.h"
#include "program_run.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kDrovik = DROVIK_PROGRAM;

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers reserve terabytes of address space and add their own
// memory: limits and peaks of memory say nothing there.
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

constexpr long kMostResidentKilobytes = 10 * 1024;

using robustness::Exit;
using robustness::wait_for;

struct Options {
  bool fixed_clock = false;   // under faketime, so that logs compare byte for byte
  bool limit_memory = false;  // the address space limited by `ulimit -v 400000`
};

// Starts drovik in the current directory, with standard input and output
// on /dev/null.
pid_t start_drovik(Options options = {}) {
  std::string command = "exec </dev/null >/dev/null; ";
  if (options.limit_memory && kMemoryIsMeasurable) command += "ulimit -v 400000 || exit 125; ";
  command += "exec ";
  if (options.fixed_clock) command += "faketime -f '2026-12-22 09:05:07' ";
  return robustness::start_command(command + robustness::quoted(kDrovik));
}

Exit run_drovik(Options options = {}) { return wait_for(start_drovik(options)); }

// A file of `size` bytes that are all 00h: no line end anywhere, and no
// room taken on the disk.
void write_lineless_file(const std::string& name, off_t size) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ::ftruncate(fd, size));
  ::close(fd);
}

std::string message(const std::string& call, const std::string& subject) {
  return "SP QUERYX < " + call + " $1\r\n" + subject +
         "\r\nR:261221/2301Z @:W1BBS.#EMA.MA.USA.NOAM\r\n/EX\r\n";
}

// `count` records in state MA, about 60 bytes each.
std::string lookup_records(int count) {
  std::string records;
  for (int i = 0; i < count; ++i) {
    std::string call = "K" + common::format_integer(100000 + i);
    call.resize(12, ' ');
    records += call + ".W1BBS.#EMA.MA.USA.NOAM  { BOSTON MA 02134 } 261215\r\n";
  }
  return records;
}

class RequestServerFaults : public ::testing::Test {
 protected:
  // A BBS whose replies may hold `size_limit` bytes in parts of `part_size`.
  void write_bbs(const std::string& size_limit, const std::string& part_size) {
    dir_.write("DROVIK.CFG",
               "N0BBS\r\nQUERYX\r\n \r\nHLOOKUP.YP\r\n" + size_limit + "\r\n" + part_size + "\r\n");
    dir_.write("DROVIK.TRL", "");
  }

  common::testing::ScratchDir dir_;
};

TEST_F(RequestServerFaults, LookupFileWithoutLineEndsKeepsMemorySmall) {
  write_bbs("3000", "1200");
  write_lineless_file("HLOOKUP.YP", off_t{300} << 20);
  dir_.write("QUERYX.IN", message("W1AW", "S MA"));
  const Exit exit = run_drovik({.limit_memory = true});
  EXPECT_EQ(0, exit.status);
  if (kMemoryIsMeasurable) {
    EXPECT_LE(exit.peak_kb, kMostResidentKilobytes);
  }
  EXPECT_NE(std::string::npos, dir_.read("QUERYX.OUT")
                                   .find("Drovik has searched  1 files for  MA \r\n"
                                         "and found nothing matching your search criteria"));
  EXPECT_FALSE(dir_.exists("QUERYX.IN"));
}

TEST_F(RequestServerFaults, RequestFileWithoutLineEndsKeepsMemorySmall) {
  write_bbs("3000", "1200");
  dir_.write("HLOOKUP.YP", lookup_records(10));
  write_lineless_file("QUERYX.IN", off_t{300} << 20);
  const Exit exit = run_drovik({.limit_memory = true});
  EXPECT_EQ(0, exit.status);
  if (kMemoryIsMeasurable) {
    EXPECT_LE(exit.peak_kb, kMostResidentKilobytes);
  }
  // Not a message in it: nothing to answer, nothing kept.
  EXPECT_EQ((std::vector<std::string>{"DROVIK.CFG", "DROVIK.TRL", "HLOOKUP.YP"}), dir_.files());
}

// Killed at any moment, a run leaves at most a torn reply that the next
// run cuts off into QUERYX.CUT: what the BBS imports is whole messages.
TEST_F(RequestServerFaults, KillDuringALargeReplyLeavesNoTornMessage) {
  write_bbs("2000000", "1000000");
  dir_.write("HLOOKUP.YP", lookup_records(40000));
  const std::string request = message("W1AW", "S MA");
  dir_.write("QUERYX.IN", request);
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(0, run_drovik().status);
  const auto clean_run = Clock::now() - start;
  const std::string reply = dir_.read("QUERYX.OUT");
  ASSERT_GT(reply.size(), 1500000u);

  std::mt19937 rng(7);
  int torn = 0;
  for (int trial = 0; trial < 60; ++trial) {
    for (const char* name : {"QUERYX.OUT", "QUERYX.CUT", "DROVIK.LOG"}) ::unlink(name);
    dir_.write("QUERYX.IN", request);
    const pid_t pid = start_drovik();
    // Most kills land late in the run, where the reply is written.
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(clean_run) *
                       std::uniform_int_distribution<int>(40, 120)(rng) / 100;
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    wait_for(pid);
    const std::string left = dir_.exists("QUERYX.OUT") ? dir_.read("QUERYX.OUT") : "";
    if (left != "" && left != reply) ++torn;

    // The next run answers again (the request file goes only at the end of
    // a run) after cutting off what the killed one tore.
    if (!dir_.exists("QUERYX.IN")) dir_.write("QUERYX.IN", request);
    ASSERT_EQ(0, run_drovik().status) << "trial " << trial;
    const std::string after = dir_.read("QUERYX.OUT");
    EXPECT_TRUE(after == reply || after == reply + reply)
        << "trial " << trial << ": " << after.size() << " bytes, not whole replies";
    if (left != "" && left != reply) {
      EXPECT_TRUE(dir_.read("QUERYX.CUT") == left) << "trial " << trial;
    } else {
      EXPECT_FALSE(dir_.exists("QUERYX.CUT")) << "trial " << trial;
    }
  }
  std::printf("%d of 60 kills tore the reply file\n", torn);
}

TEST_F(RequestServerFaults, TwoRunsAtOnceAnswerEveryMessageOnce) {
  // Replies long enough to be spooled, so that both runs would share the
  // spool file.
  write_bbs("100000", "5000");
  dir_.write("HLOOKUP.YP", lookup_records(2000));
  std::string requests;
  for (int i = 0; i < 12; ++i) requests += message("W1A" + common::format_integer(i), "S MA");
  dir_.write("QUERYX.IN", requests);
  ASSERT_EQ(0, run_drovik({.fixed_clock = true}).status);
  const std::string replies = dir_.read("QUERYX.OUT");
  const std::string log = dir_.read("DROVIK.LOG");

  for (int trial = 0; trial < 8; ++trial) {
    for (const char* name : {"QUERYX.OUT", "DROVIK.LOG"}) ::unlink(name);
    dir_.write("QUERYX.IN", requests);
    const pid_t first = start_drovik({.fixed_clock = true});
    const pid_t second = start_drovik({.fixed_clock = true});
    EXPECT_EQ(0, wait_for(first).status) << "trial " << trial;
    EXPECT_EQ(0, wait_for(second).status) << "trial " << trial;
    EXPECT_TRUE(replies == dir_.read("QUERYX.OUT")) << "trial " << trial;
    EXPECT_EQ(log, dir_.read("DROVIK.LOG")) << "trial " << trial;
    EXPECT_EQ((std::vector<std::string>{"DROVIK.CFG", "DROVIK.LOG", "DROVIK.TRL", "HLOOKUP.YP",
                                        "QUERYX.OUT"}),
              dir_.files());
  }
}

TEST_F(RequestServerFaults, RunWaitsWhileAnotherHoldsTheDirectory) {
  write_bbs("3000", "1200");
  dir_.write("HLOOKUP.YP", lookup_records(10));
  dir_.write("QUERYX.IN", message("W1AW", "S MA"));
  const int held = ::open(".", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(0, ::flock(held, LOCK_EX));
  const pid_t pid = start_drovik();
  // A run that did not wait would be done long before this.
  std::this_thread::sleep_for(300ms);
  int status = 0;
  EXPECT_EQ(0, ::waitpid(pid, &status, WNOHANG)) << "the run did not wait";
  EXPECT_FALSE(dir_.exists("QUERYX.OUT"));
  EXPECT_TRUE(dir_.exists("QUERYX.IN"));
  ::close(held);
  EXPECT_EQ(0, wait_for(pid).status);
  EXPECT_TRUE(dir_.exists("QUERYX.OUT"));
  EXPECT_FALSE(dir_.exists("QUERYX.IN"));
}

// FBB starts its servers with standard output a pipe whose reader is gone
// and SIGPIPE ignored: every write fails with EPIPE, and the run must
// answer as if nothing were wrong.
TEST_F(RequestServerFaults, StandardOutputABrokenPipeChangesNothing) {
  write_bbs("3000", "1200");
  dir_.write("HLOOKUP.YP", lookup_records(10));
  dir_.write("QUERYX.IN", message("W1AW", "S MA"));
  ASSERT_EQ(0, run_drovik({.fixed_clock = true}).status);
  const std::string expected_reply = dir_.read("QUERYX.OUT");
  const std::string expected_log = dir_.read("DROVIK.LOG");
  ::unlink("QUERYX.OUT");
  ::unlink("DROVIK.LOG");
  dir_.write("QUERYX.IN", message("W1AW", "S MA"));

  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  ::close(fds[0]);
  const std::string command = "trap '' PIPE; exec <&- >&" + common::format_integer(fds[1]) +
                              " faketime -f '2026-12-22 09:05:07' " + robustness::quoted(kDrovik);
  const Exit exit = robustness::run_command(command);
  ::close(fds[1]);
  EXPECT_EQ(0, exit.status);
  EXPECT_EQ(expected_reply, dir_.read("QUERYX.OUT"));
  EXPECT_EQ(expected_log, dir_.read("DROVIK.LOG"));
  EXPECT_FALSE(dir_.exists("QUERYX.IN"));
  EXPECT_FALSE(dir_.exists("ERROR.LOG"));
}

}  // namespace
