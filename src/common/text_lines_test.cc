// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Lines as the BBS and editors write them: every kind of line end, a last
// line without one, line ends split across read blocks and reads, and the
// read position the request server records for each message.

#include "common/text_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/execution_error.h"
#include "common/testing/memory_file.h"

namespace common {
namespace {

using testing::MemoryFile;

using Lines = std::vector<std::string>;

// The name given here is the one ReadingPastEndFailsWithCode62 expects back from the error.
LineReader reader_of(const std::string& bytes, std::size_t chunk = SIZE_MAX) {
  return LineReader(std::make_unique<MemoryFile>(bytes, chunk), "QUERYX.IN");
}

// Asks at_end() before each read because read_line() throws at the end, so an empty file gives an
// empty list.
Lines all_lines(LineReader& reader) {
  Lines lines;
  while (!reader.at_end()) lines.push_back(reader.read_line());
  return lines;
}

TEST(TextLines, EveryLineEndEndsALine) {
  struct Case {
    std::string bytes;
    Lines expected;
  };
  // Only CR followed by LF makes a pair. In the fourth case a lone CR ends "a", CR LF ends an
  // empty line, LF ends "b" and the next CR ends another empty line. The case with a zero byte
  // passes its length, 5, as the literal would otherwise stop there.
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\r\nb\n\rc", {"a", "", "b", "", "c"}},
      {"last", {"last"}},
      {"a\r\nlast", {"a", "last"}},
      {"\r\n\r\n", {"", ""}},
      {"\n\n", {"", ""}},
      {"a\n\r", {"a", ""}},
      {"\x1a", {"\x1a"}},
      {"x\x1a\r\n\x1a\x1a", {"x\x1a", "\x1a\x1a"}},
      {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // Chunks of one byte part every CR from its LF, so the pair must be recognised across two
    // reads.
    for (const std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{2}}) {
      LineReader reader = reader_of(c.bytes, chunk);
      EXPECT_EQ(all_lines(reader), c.expected)
          << ::testing::PrintToString(c.bytes) << " chunk " << chunk;
    }
  }
}

TEST(TextLines, PositionIsStartOfNextLine) {
  LineReader reader = reader_of("ab\r\ncd\ref\n\ngh");
  EXPECT_EQ(reader.position(), 0u);
  // Line ends count: "ab" with CR LF gives 4, "cd" with its lone CR gives 7, so the "e" after that
  // CR is not yet consumed.
  for (const auto& [line, position] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"ab", 4}, {"cd", 7}, {"ef", 10}, {"", 11}, {"gh", 13}}) {
    EXPECT_EQ(reader.read_line(), line);
    EXPECT_EQ(reader.position(), position) << line;
  }
  EXPECT_TRUE(reader.at_end());
}

TEST(TextLines, CrLfSplitAcrossReadBlockIsOneLineEnd) {
  const std::size_t block = 1 << 16;
  // With 65,535 bytes before it, the CR is the last byte of a 65,536-byte block and the LF the
  // first of the next; the line itself stays one byte under kMaxLineLength.
  const std::string first(block - 1, 'x');
  for (const std::string& tail : {std::string("\r\ny"), std::string("\ry"), std::string("\r")}) {
    LineReader reader = reader_of(first + tail);
    EXPECT_EQ(reader.read_line(), first);
    const Lines rest = all_lines(reader);
    // A CR that ends the file leaves no further line, not even an empty one.
    EXPECT_EQ(rest, tail.size() > 1 ? Lines{"y"} : Lines{}) << ::testing::PrintToString(tail);
  }
  LineReader reader = reader_of(first + "\r\ny");
  reader.read_line();
  EXPECT_EQ(reader.position(), block + 1);
}

TEST(TextLines, LineUpToTheLimitComesWholeALongerOneIsCut) {
  for (const std::size_t length : {kMaxLineLength, kMaxLineLength + 1, std::size_t{1} << 22}) {
    std::string line(length, 'L');
    line[12345] = '\x1a';
    for (const std::size_t chunk : {std::size_t{4096}, SIZE_MAX}) {
      LineReader reader = reader_of(line + "\r\nnext\r\n", chunk);
      EXPECT_EQ(reader.read_line(), line.substr(0, kMaxLineLength)) << length;
      // Dropped bytes count as consumed: a line of 65,537 bytes gives 65,539 with its CR LF.
      EXPECT_EQ(reader.position(), line.size() + 2) << length;
      EXPECT_EQ(reader.read_line(), "next") << length;
    }
  }
}

TEST(TextLines, FileWithoutLineEndIsOneBoundedLine) {
  LineReader reader = reader_of(std::string(3 << 20, '\0'), 1 << 16);
  EXPECT_EQ(reader.read_line(), std::string(kMaxLineLength, '\0'));
  // Dropping the rest of an overlong line that has no line end runs to the end of the file.
  EXPECT_TRUE(reader.at_end());
  EXPECT_EQ(reader.position(), std::uint64_t{3} << 20);
}

TEST(TextLines, ReadingPastEndFailsWithCode62) {
  LineReader reader = reader_of("only\r\n");
  EXPECT_EQ(reader.read_line(), "only");
  EXPECT_TRUE(reader.at_end());
  try {
    reader.read_line();
    FAIL() << "read past the end";
  } catch (const ExecutionError& e) {
    EXPECT_EQ(e.code(), kInputPastEnd);
    EXPECT_EQ(e.file(), "QUERYX.IN");
  }
}

}  // namespace
}  // namespace common
