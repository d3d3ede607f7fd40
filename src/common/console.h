// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The 80-column text console. On a terminal the status lines go to row 24 by
// cursor positioning and the cursor is put back where the program found it;
// on a pipe or file each status line is one plain line of its stated width,
// without escape codes. Writing never fails a run: a closed or broken
// standard output (a BBS may start the program with it closed) is ignored.
// Keys and typed lines come from standard input, so a program can be
// scripted through a pipe.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace common {

struct CursorPosition {
  int row = 1;  // 1-based
  int col = 1;  // 1-based
};

// Where the cursor stands when the terminal would not tell: moving there
// puts the cursor back where it was when its position was asked.
inline constexpr CursorPosition kUnknownPosition{0, 0};

class Console {
 public:
  virtual ~Console() = default;

  virtual bool is_terminal() const = 0;

  // Where the cursor stands now; kUnknownPosition when the terminal does
  // not answer (a plain console: row 1, column 1).
  virtual CursorPosition cursor_position() = 0;
  virtual void move_cursor(CursorPosition where) = 0;

  // Writes `text` at row 24, column 1, without a line break; a plain console
  // writes it as one line.
  virtual void status_line(std::string_view text) = 0;

  virtual void clear_screen() = 0;

  // Writes `text` at `where` and ends the line; a plain console writes it as
  // one line.
  virtual void write_line_at(CursorPosition where, std::string_view text) = 0;

  // Writes `text` and ends the line.
  virtual void write_line(std::string_view text) = 0;

  // Writes `text` without ending the line: a prompt, or the first part of a
  // line.
  virtual void write(std::string_view text) = 0;

  // Writes `text` and ends the line on standard error: a usage error or a
  // failure the program reports itself, which reaches whoever ran it even
  // when standard output goes to a log or nowhere.
  virtual void write_error_line(std::string_view text) = 0;

  // Sounds the bell (a terminal only).
  virtual void bell() = 0;

  // Sets the text colours by their PC numbers (0 to 15: 9 is light blue, 14
  // yellow). A terminal shows the nearest colours it has, and the program's
  // colours are undone when the console goes; a plain console ignores them.
  virtual void set_colours(int foreground, int background) = 0;

  // One keystroke from standard input: on a terminal without echo and
  // without Enter, from a pipe or file its next byte. Nothing at the end of
  // the input.
  virtual std::optional<char> read_key() = 0;

  // Writes `prompt`, then reads a line of standard input, without its line
  // end (LF, or CR LF from a pipe). Nothing when the input ends before any
  // byte of a line; a last line without a line end counts. Input that is
  // not typed on a terminal is not echoed: the prompt's line is ended.
  virtual std::optional<std::string> read_line(std::string_view prompt) = 0;
};

// Standard output as the console: the terminal form when it is a terminal
// whose TERM is set and not "dumb", the plain form otherwise. The terminal
// form shows no colours when NO_COLOR is set and not empty.
std::unique_ptr<Console> make_standard_console();

// How much memory the system can still give, in bytes.
class MemoryProbe {
 public:
  virtual ~MemoryProbe() = default;
  virtual std::uint64_t available_bytes() = 0;
};

// The system's available memory (MemAvailable of /proc/meminfo).
std::unique_ptr<MemoryProbe> make_system_memory_probe();

}  // namespace common
