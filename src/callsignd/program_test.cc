// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The program in-process, on the paths that end it with a failure: a
// command that fails at start-up and an exception that escapes the command
// line. Each ends with exit status 1 and one line on standard error, and a
// refused import leaves no database behind.

#include "callsignd/program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "callsignd/command_line.h"
#include "common/testing/map_environment.h"
#include "common/testing/scratch_dir.h"

namespace callsignd {
namespace {

// An environment that runs out of memory whenever a variable is read.
class OutOfMemoryEnvironment final : public common::Environment {
 public:
  std::optional<std::string> get(const std::string&) const override { throw std::bad_alloc(); }
  unsigned user_id() const override { return ::getuid(); }
};

// What `run` writes to standard error, through a file put in its place.
std::string standard_error_of(const std::string& file, const std::function<void()>& run) {
  const int capture = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(capture, STDERR_FILENO);
  run();
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::pread(capture, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(capture);
  return text;
}

TEST(Program, FailuresEndWithStatusOneAndOneLine) {
  const common::testing::ScratchDir dir;
  const std::string missing = dir.path() + "/none.db";
  const std::string created = dir.path() + "/new.db";
  const std::string not_postal = std::string(CALLSIGND_TESTDATA) + "/HD.dat";
  const common::testing::MapEnvironment env({{"HOME", dir.path()}}, ::getuid());
  const OutOfMemoryEnvironment out_of_memory;
  struct Case {
    std::vector<const char*> args;
    const common::Environment& env;
    std::string message;
  } const cases[] = {
      {{"query", "W1AW"}, out_of_memory, "callsignd: out of memory\n"},
      {{"query", "W1AW", "--db", missing.c_str()}, env, "no callsign database at"},
      {{"serve", "--foreground", "--db", missing.c_str()}, env, "no callsign database at"},
      {{"import", "postal", not_postal.c_str(), "--db", created.c_str()},
       env,
       "; the database is unchanged\n"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"callsignd"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    int status = -1;
    const std::string error = standard_error_of(dir.path() + "/stderr", [&] {
      status = run_program(static_cast<int>(argv.size()), argv.data(), c.env);
    });
    EXPECT_EQ(kExitFailure, status) << c.args[0] << " " << c.args.back();
    EXPECT_EQ(0u, error.rfind("callsignd: ", 0)) << error;
    EXPECT_EQ(error.size() - 1, error.find('\n')) << "one line: " << error;
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
  }
  EXPECT_FALSE(dir.exists("new.db")) << "a refused import leaves no database";
}

}  // namespace
}  // namespace callsignd
