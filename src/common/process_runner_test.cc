// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "common/process_runner.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

using namespace std::chrono_literals;
using Outcome = ProcessResult::Outcome;

// Runs real shell commands through the process runner and compares outcome, status and captured
// output. One table covers normal exits, a death by signal and programs that cannot start; the
// other tests cover the time limit and the output bound.
TEST(ProcessRunner, ReportsHowTheProgramEndedAndWhatItWrote) {
  const auto runner = make_process_runner();
  struct Case {
    std::vector<std::string> argv;
    Outcome outcome;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {{"sh", "-c", "printf 'out\\n'; printf 'err\\n' >&2; exit 10"},
       Outcome::kExited,
       10,
       "out\nerr\n"},
      {{"sh", "-c", "read line; echo \"[$line]\""}, Outcome::kExited, 0, "[]\n"},  // stdin empty
      {{"sh", "-c", "kill -TERM $$"}, Outcome::kSignalled, 15, ""},
      {{"/nonexistent/program"}, Outcome::kNotStarted, 0, ""},
      {{"no-such-program-anywhere"}, Outcome::kNotStarted, 0, ""},
  };
  for (const Case& c : cases) {
    const ProcessResult result = runner->run(c.argv, 10s);
    // The last argument labels a failure, since three rows share "sh" as argv[0].
    EXPECT_EQ(result.outcome, c.outcome) << c.argv.back();
    EXPECT_EQ(result.status, c.status) << c.argv.back();
    EXPECT_EQ(result.output, c.output) << c.argv.back();
  }
}

TEST(ProcessRunner, KillsAProgramAndItsChildrenAtTheLimit) {
  const auto runner = make_process_runner();
  // The child keeps the output open: the limit must not wait for it.
  const ProcessResult result =
      runner->run({"sh", "-c", "echo started; sleep 30 & sleep 30"}, 300ms);
  // The shell is still waiting for its second 30 s sleep when 300 ms are up; what it echoed before
  // the kill is still returned.
  EXPECT_EQ(result.outcome, Outcome::kTimedOut);
  EXPECT_EQ(result.output, "started\n");
}

TEST(ProcessRunner, KeepsTheFirstBytesOfALongOutput) {
  const auto runner = make_process_runner();
  const ProcessResult result = runner->run({"sh", "-c", "yes | head -c 100000"}, 10s, 10);
  // Output past the bound has to be drained: left unread, it could fill the pipe and block head
  // until the time limit.
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.output, "y\ny\ny\ny\ny\n");
}

}  // namespace
}  // namespace common
