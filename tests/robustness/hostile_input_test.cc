// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The real request server on hostile files: request files with binary
// bytes, a 10 MB line, 100,000 blank lines or a 5,000-character call sign,
// a lookup file with 1 MB lines, a rotation counter out of all range, a
// rules file of 100,000 lines. Every message gets its answer, every answer
// is a whole message, and nothing is lost.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/numbers.h"
#include "common/testing/scratch_dir.h"
#include "program_run.h"

namespace {

// Runs the request server once for each prepared BBS directory and judges the run by the files it
// leaves. The one test walks a table of cases: common files are written first, then the case adds
// its own or replaces some of them, then the server runs. The checks that follow tie the number of
// requests put in to the replies and log entries that come out. The helpers build a well-formed
// request around odd content and check that the reply file divides into messages with no bytes
// over.
const std::string kDrovik = DROVIK_PROGRAM;

// Takes no directory: the server works in the current one, so the case's ScratchDir must be alive.
// Standard error is not redirected, so its messages show in the test output.
int run_drovik() {
  return robustness::run_command("exec " + robustness::quoted(kDrovik) + " </dev/null >/dev/null")
      .status;
}

// A `body` that is not empty must end with its own line break, since "/EX" is appended directly
// and has to begin a line.
std::string message(const std::string& call, const std::string& subject,
                    const std::string& body = "") {
  return "SP QUERYX < " + call + " $1\r\n" + subject +
         "\r\nR:261221/2301Z @:W1BBS.#EMA.MA.USA.NOAM\r\n" + body + "/EX\r\n";
}

// Whole messages only: the file is messages one after the other, each
// beginning with a header line and ending with its "/EX" line.
bool whole_messages(const std::string& replies) {
  std::size_t at = 0;
  while (at < replies.size()) {
    if (replies.compare(at, 3, "SP ") != 0) return false;
    // The search takes in the line break before "/EX", so the same letters inside a line do not
    // end a message. The 7 added below is the length of the whole pattern, which puts `at` on the
    // next header; stray bytes there fail the "SP " test.
    const std::size_t end = replies.find("\r\n/EX\r\n", at);
    if (end == std::string::npos) return false;
    at = end + 7;
  }
  return !replies.empty();
}

TEST(HostileInput, EveryMessageAnsweredWhole) {
  const std::string lookup =
      "K1AAA       .W1BBS.#EMA.MA.USA.NOAM  { BOSTON MA 02134 } 261215\r\n"
      "K1BBB       .W1BBS.#EMA.MA.USA.NOAM  { SPRINGFIELD MA 01101 } 261215\r\n";
  const struct {
    const char* name;
    std::function<void(common::testing::ScratchDir&)> write;
    std::size_t messages;
  } cases[] = {
      {"binary and NUL bytes",
       [](auto& dir) {
         // The lengths 6 and 5 are given because a NUL would otherwise end the string early. The
         // literal is split after \xff so that the A is not read as another hex digit.
         dir.write("QUERYX.IN", message("W1AW",
                                        std::string("S \0M\xff"
                                                    "A",
                                                    6),
                                        std::string("\0\x1a\x80\r\n", 5)) +
                                    message("K1ABC", "S MA"));
       },
       2},
      {"a 10 MB line",
       [](auto& dir) {
         dir.write("QUERYX.IN", message("W1AW", "S MA", std::string(10 << 20, 'B') + "\r\n") +
                                    message("K1ABC", "S MA"));
       },
       2},
      {"100,000 blank lines",
       [](auto& dir) {
         std::string blanks;
         for (int i = 0; i < 100000; ++i) blanks += "\r\n";
         // Written out by hand, so this request has no R: line and the blanks follow the subject
         // directly.
         dir.write("QUERYX.IN", "SP QUERYX < W1AW $1\r\nS MA\r\n" + blanks + "/EX\r\n" +
                                    message("K1ABC", "H #EMA"));
       },
       2},
      {"a 5,000-character call sign",
       [](auto& dir) {
         dir.write("QUERYX.IN", message(std::string(5000, 'K'), "S MA") + message("K1ABC", "S MA"));
       },
       2},
      {"a lookup file with 1 MB lines",
       [&](auto& dir) {
         // Replaces the common lookup file; the two ordinary records stand between the long lines.
         dir.write("HLOOKUP.YP", std::string(1 << 20, 'M') + " MA \r\n" + lookup +
                                     std::string(1 << 20, '.') + "\r\n");
         dir.write("QUERYX.IN", message("W1AW", "S MA") + message("K1ABC", "H #EMA"));
       },
       2},
      {"rotation counters out of range",
       [](auto& dir) {
         dir.write("ROTATE.TRL", "1E300\r\nTip one\r\nTip two\r\n");
         dir.write("QUERYX.IN", message("W1AW", "S MA"));
       },
       1},
      {"a negative rotation counter",
       [](auto& dir) {
         dir.write("ROTATE.TRL", "-5     \r\nTip one\r\nTip two\r\n");
         dir.write("QUERYX.IN", message("W1AW", "S MA") + message("K1ABC", "I"));
       },
       2},
      {"100,000 size rules",
       [](auto& dir) {
         std::string rules;
         // Makes .#R0. to .#R99999., none of which occurs in the senders' #EMA address; the NOAM
         // rule comes after them all.
         for (int i = 0; i < 100000; ++i) rules += ".#R" + common::format_integer(i) + ". 700\r\n";
         dir.write("TESSEL.CFG", rules + "NOAM 900 *2\r\n");
         dir.write("QUERYX.IN", message("W1AW", "S MA") + message("K1ABC", "S MA"));
       },
       2},
  };
  for (const auto& c : cases) {
    common::testing::ScratchDir dir;
    dir.write("DROVIK.CFG", "N0BBS\r\nQUERYX\r\n \r\nHLOOKUP.YP\r\n3000\r\n1200\r\n");
    dir.write("DROVIK.TRL", "73\r\n");
    dir.write("HLOOKUP.YP", lookup);
    c.write(dir);
    EXPECT_EQ(0, run_drovik()) << c.name;
    EXPECT_FALSE(dir.exists("QUERYX.IN")) << c.name;
    EXPECT_FALSE(dir.exists("QUERYX.ERR")) << c.name;
    const std::string replies = dir.read("QUERYX.OUT");
    EXPECT_TRUE(whole_messages(replies)) << c.name;
    // A reply sent in parts has several "/EX" lines, so each continuation note takes one off:
    // three parts with two notes count as one reply. Both spellings of the note are counted.
    const std::size_t parts = robustness::count(replies, "\r\n/EX\r\n") -
                              robustness::count(replies, "Continued in split") -
                              robustness::count(replies, "Continued in Split");
    EXPECT_EQ(c.messages, parts) << c.name;
    EXPECT_EQ(c.messages, robustness::count(dir.read("DROVIK.LOG"), " **\r\n---")) << c.name;
  }
}

}  // namespace
