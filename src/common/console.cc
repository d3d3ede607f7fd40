// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Standard output as the program's console: ANSI cursor control on a
// terminal, plain lines on a pipe or file, and the system's free memory.
// Every write goes straight to descriptor 1 and any failure is dropped,
// because a BBS may start the program with its output closed.

#include "console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "descriptor_io.h"
#include "numbers.h"

namespace common {
namespace {

constexpr int kStatusRow = 24;
constexpr int kAnswerTimeoutMs = 200;

// Writes all of `bytes` to `fd`, or as much as the descriptor takes. A
// broken pipe raises no SIGPIPE here, whatever the program did with it.
void write_quietly(int fd, std::string_view bytes) {
  sigset_t pipe_only;
  sigset_t old_mask;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const bool broke = !write_all(fd, bytes) && errno == EPIPE;
  if (broke && !was_pending) {
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
}

void write_out(std::string_view bytes) { write_quietly(STDOUT_FILENO, bytes); }

void write_err(std::string_view bytes) { write_quietly(STDERR_FILENO, bytes); }

std::string move_sequence(CursorPosition where) {
  return "\x1b[" + format_integer(where.row) + ';' + format_integer(where.col) + 'H';
}

// A row or column of a position report: 1 to 99999.
std::optional<int> report_number(std::string_view digits) {
  const std::optional<std::uint64_t> value = parse_unsigned(digits);
  if (!value || *value < 1 || *value > 99999) return std::nullopt;
  return static_cast<int>(*value);
}

// Parses the terminal's answer ESC [ row ; col R; nothing for anything else.
bool parse_position_report(std::string_view answer, CursorPosition& out) {
  const std::size_t start = answer.rfind("\x1b[");
  if (start == std::string_view::npos) return false;
  const std::string_view report = answer.substr(start + 2);
  const std::size_t semicolon = report.find(';');
  const std::size_t end = report.find('R');
  if (semicolon == std::string_view::npos || end == std::string_view::npos || end < semicolon) {
    return false;
  }
  const std::optional<int> row = report_number(report.substr(0, semicolon));
  const std::optional<int> col = report_number(report.substr(semicolon + 1, end - semicolon - 1));
  if (!row || !col) return false;
  out = {*row, *col};
  return true;
}

long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads from `fd` until an "R" ends the answer or the time is up.
std::string read_answer(int fd) {
  std::string answer;
  const long long deadline = now_ms() + kAnswerTimeoutMs;
  for (;;) {
    const long long left = deadline - now_ms();
    if (left <= 0) return answer;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return answer;
    char buf[32];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return answer;
    answer.append(buf, static_cast<std::size_t>(got));
    if (answer.find('R') != std::string::npos) return answer;
  }
}

// Asks the terminal on `fd` in raw mode, restoring its settings afterwards.
bool ask_position(int fd, CursorPosition& out) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return false;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &raw) != 0) return false;
  write_quietly(fd, "\x1b[6n");
  const std::string answer = read_answer(fd);
  ::tcsetattr(fd, TCSANOW, &saved);
  return parse_position_report(answer, out);
}

// The next byte of standard input; nothing at its end or on an error.
std::optional<char> read_input_byte() {
  for (;;) {
    char byte = 0;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

// One keystroke: a terminal on standard input is read in raw mode for it,
// without echo, and given back its settings afterwards.
std::optional<char> read_keystroke() {
  termios saved{};
  if (::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &saved) != 0) {
    return read_input_byte();
  }
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  const std::optional<char> key = read_input_byte();
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return key;
}

std::optional<std::string> read_typed_line() {
  std::string line;
  for (;;) {
    const std::optional<char> byte = read_input_byte();
    if (!byte) {
      if (line.empty()) return std::nullopt;
      break;
    }
    if (*byte == '\n') break;
    line += *byte;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// A line of standard input, read a byte at a time so that nothing after it
// is taken from the input. Input that is not typed on a terminal is not
// echoed, so the line after the prompt is ended here: what follows on the
// screen starts on a line of its own.
std::optional<std::string> read_input_line() {
  const std::optional<std::string> line = read_typed_line();
  if (::isatty(STDIN_FILENO) != 1) write_out("\n");
  return line;
}

// The ANSI colour nearest to a PC colour number: the low three bits give
// the hue (PC order blue, green, cyan, red, magenta, brown, grey), the
// fourth its bright form.
int ansi_colour(int pc_colour, bool background) {
  static constexpr int kHue[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const int bright = (pc_colour & 8) != 0 ? 60 : 0;
  return (background ? 40 : 30) + kHue[pc_colour & 7] + bright;
}

class TerminalConsole final : public Console {
 public:
  // `colours` false: the program's colours are not shown (NO_COLOR).
  explicit TerminalConsole(bool colours) : colours_(colours) {}
  ~TerminalConsole() override {
    if (coloured_) write_out("\x1b[0m");
  }

  bool is_terminal() const override { return true; }

  CursorPosition cursor_position() override {
    CursorPosition where;
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    const bool known = fd >= 0 && ask_position(fd, where);
    if (fd >= 0) ::close(fd);
    if (known) return where;
    // A terminal that does not answer still keeps a saved cursor for us.
    write_out(
        "\x1b"
        "7");
    return kUnknownPosition;
  }

  void move_cursor(CursorPosition where) override {
    write_out(where.row == kUnknownPosition.row ? std::string("\x1b"
                                                              "8")
                                                : move_sequence(where));
  }

  void status_line(std::string_view text) override {
    write_out(move_sequence({kStatusRow, 1}) + std::string(text));
  }

  void clear_screen() override { write_out("\x1b[2J\x1b[H"); }

  void write_line_at(CursorPosition where, std::string_view text) override {
    write_out(move_sequence(where) + std::string(text) + '\n');
  }

  void write_line(std::string_view text) override { write_out(std::string(text) + '\n'); }

  void write(std::string_view text) override { write_out(text); }

  void write_error_line(std::string_view text) override { write_err(std::string(text) + '\n'); }

  void bell() override { write_out("\a"); }

  void set_colours(int foreground, int background) override {
    if (!colours_) return;
    write_out("\x1b[" + format_integer(ansi_colour(foreground, false)) + ';' +
              format_integer(ansi_colour(background, true)) + 'm');
    coloured_ = true;
  }

  std::optional<char> read_key() override { return read_keystroke(); }

  std::optional<std::string> read_line(std::string_view prompt) override {
    write_out(prompt);
    return read_input_line();
  }

 private:
  bool colours_;
  bool coloured_ = false;
};

// A pipe or file: lines only, nothing a reader of the output would have to
// filter out.
class PlainConsole final : public Console {
 public:
  bool is_terminal() const override { return false; }
  CursorPosition cursor_position() override { return {}; }
  void move_cursor(CursorPosition) override {}
  void status_line(std::string_view text) override { write_line(text); }
  void clear_screen() override {}
  void write_line_at(CursorPosition, std::string_view text) override { write_line(text); }
  void write_line(std::string_view text) override { write_out(std::string(text) + '\n'); }
  void write(std::string_view text) override { write_out(text); }
  void write_error_line(std::string_view text) override { write_err(std::string(text) + '\n'); }
  void bell() override {}
  void set_colours(int, int) override {}
  std::optional<char> read_key() override { return read_keystroke(); }
  std::optional<std::string> read_line(std::string_view prompt) override {
    write_out(prompt);
    return read_input_line();
  }
};

bool stdout_is_terminal() {
  if (::isatty(STDOUT_FILENO) != 1) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

// The value in kB of the MemAvailable line of /proc/meminfo, in bytes.
bool read_mem_available(std::uint64_t& bytes) {
  const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buf, static_cast<std::size_t>(got));
  }
  ::close(fd);
  constexpr std::string_view kKey = "MemAvailable:";
  std::size_t at = text.find(kKey);
  if (at == std::string::npos) return false;
  at += kKey.size();
  while (at < text.size() && text[at] == ' ') ++at;
  const std::size_t end = text.find_first_not_of("0123456789", at);
  const std::optional<std::uint64_t> kb =
      parse_unsigned(std::string_view(text).substr(at, end == std::string::npos ? end : end - at));
  if (!kb) return false;
  bytes = *kb * 1024;
  return true;
}

class SystemMemoryProbe final : public MemoryProbe {
 public:
  std::uint64_t available_bytes() override {
    std::uint64_t bytes = 0;
    if (read_mem_available(bytes)) return bytes;
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  }
};

}  // namespace

std::unique_ptr<Console> make_standard_console() {
  // NO_COLOR, set and not empty, asks every program for text without
  // colours; the screen is a terminal still.
  const char* no_color = std::getenv("NO_COLOR");
  const bool colours = no_color == nullptr || *no_color == '\0';
  if (stdout_is_terminal()) return std::make_unique<TerminalConsole>(colours);
  return std::make_unique<PlainConsole>();
}

std::unique_ptr<MemoryProbe> make_system_memory_probe() {
  return std::make_unique<SystemMemoryProbe>();
}

}  // namespace common
