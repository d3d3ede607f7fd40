// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The console as the BBS sees it when it runs the program with its output on
// a pipe or closed: plain lines, byte for byte, and no failure either way.

#include "common/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

namespace common {
namespace {

// Puts descriptor 1 back where it was when the test ends.
class StdoutSwap {
 public:
  StdoutSwap() : saved_(::dup(STDOUT_FILENO)) { std::fflush(stdout); }
  ~StdoutSwap() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  StdoutSwap(const StdoutSwap&) = delete;
  StdoutSwap& operator=(const StdoutSwap&) = delete;

 private:
  int saved_;
};

// What `use` writes to descriptor 1, captured through a pipe.
std::string captured(const std::function<void(Console&)>& use) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  {
    StdoutSwap swap;
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    const auto console = make_standard_console();
    EXPECT_FALSE(console->is_terminal());
    use(*console);
  }
  std::string out;
  char buf[4096];
  ssize_t got;
  while ((got = ::read(fds[0], buf, sizeof buf)) > 0)
    out.append(buf, static_cast<std::size_t>(got));
  ::close(fds[0]);
  return out;
}

TEST(Console, PlainConsoleWritesBareLines) {
  const std::string out = captured([](Console& console) {
    EXPECT_EQ(console.cursor_position().row, 1);
    EXPECT_EQ(console.cursor_position().col, 1);
    console.clear_screen();
    console.status_line("Drovik waiting  ");
    console.move_cursor({24, 1});
    console.write_line_at({12, 12}, "Execution Error # 62  Input past end of file");
    console.bell();
    console.write_line("");
    console.write_line("\xe9\x1a\r bytes");
  });
  EXPECT_EQ(out,
            "Drovik waiting  \n"
            "Execution Error # 62  Input past end of file\n"
            "\n"
            "\xe9\x1a\r bytes\n");
}

TEST(Console, ClosedOrBrokenStdoutIsIgnored) {
  // Default SIGPIPE handling: a broken pipe would end the process unless the
  // console keeps the signal away.
  const auto old_handler = std::signal(SIGPIPE, SIG_DFL);
  {
    StdoutSwap swap;
    ::close(STDOUT_FILENO);
    const auto console = make_standard_console();
    EXPECT_NO_THROW(console->write_line("nobody reads this"));
    EXPECT_NO_THROW(console->status_line("nor this"));
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    StdoutSwap swap;
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    ::close(fds[0]);
    const auto console = make_standard_console();
    EXPECT_NO_THROW(console->write_line("reader gone"));
    EXPECT_NO_THROW(console->write_line("still running"));
  }
  std::signal(SIGPIPE, old_handler);
}

TEST(Console, SystemMemoryIsReported) {
  EXPECT_GT(make_system_memory_probe()->available_bytes(), 0u);
}

}  // namespace
}  // namespace common
