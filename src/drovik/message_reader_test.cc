// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the message reader on request files as the BBS exports them and
// as radio users can spoil them: return addresses from the forwarding
// lines, message boundaries, the progress kept for a failed run, files cut
// at any byte, and odd bytes and line ends.

#include "drovik/message_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/byte_text.h"
#include "common/execution_error.h"
#include "common/numbers.h"
#include "common/testing/memory_file.h"
#include "common/testing/visible_bytes.h"

namespace drovik {
namespace {

using common::testing::crlf_lines;
using common::testing::MemoryFile;

// The default chunk is the largest size_t, so no input of these tests is longer than one chunk.
// Tests that care about where a chunk ends pass a small number instead.
constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();

// Holds copies of what one message gave, because the fixture overwrites its current message at the
// next read.
struct MessageRead {
  std::string return_address;
  std::string subject;
  std::string sender_name;
  std::string reply_header;
  // The progress as it stood right after this message was returned, before the search for the next
  // header could change it.
  RequestProgress progress;
};

// What the reader got out of a whole file, and how it ended.
struct Reading {
  // Messages returned before an error stay here, so a test can check both what was read and how
  // the reading failed.
  std::vector<MessageRead> messages;
  std::optional<int> error;  // the execution error that ended the reading
  // Taken after the last call, whether that call found no further message or threw. It can
  // therefore differ from the progress stored with the last message.
  RequestProgress final_progress;
};

// Runs the reader over bytes in memory with a lookup that needs no callsign service. A test either
// calls read_all for the whole file at once, or calls open and then next step by step to look at
// the progress between messages. The lookup writes down each call it gets, so tests can check when
// and with what the reader asked for a sender.
class MessageReaderTest : public ::testing::Test {
 protected:
  // Replaces any reader from an earlier call and starts at the first byte of the new input. The
  // recorded lookups are not cleared, so a test that counts them should open one file only.
  void open(std::string bytes, std::size_t chunk = kWhole) {
    // The lookup uses reader_ itself, which holds a value only once emplace has finished. This
    // works because the lookup runs during read_message, not while the reader is being built.
    reader_.emplace(std::make_unique<common::LineReader>(
                        std::make_unique<MemoryFile>(std::move(bytes), chunk), "QUERYX.IN"),
                    [this](std::string& call_sign, std::string& sender_name) {
                      // Recorded before the call sign can be changed below, so this is the
                      // spelling the reader took from the header.
                      lookups_.push_back({call_sign, reader_->position()});
                      // The call sign is passed by reference, so this changes the reader's own
                      // copy. It stands in for a lookup that corrects the spelling.
                      if (upper_case_call_signs_) call_sign = common::to_upper_ascii(call_sign);
                      // Built after the upper-casing: with the switch on, n0call gives "Name of
                      // N0CALL".
                      sender_name = "Name of " + call_sign;
                    });
  }

  // Returns false at the end of the file. When read_message throws, the assignment does not happen
  // and message_ still holds the message before it.
  bool next() {
    message_ = reader_->read_message("QUERYX");
    return message_.has_value();
  }

  // Reads until there is no further message or an execution error stops it. Another kind of
  // exception is not caught and fails the test.
  Reading read_all(std::string bytes, std::size_t chunk = kWhole) {
    open(std::move(bytes), chunk);
    Reading reading;
    try {
      while (next()) {
        const Message& m = *message_;
        reading.messages.push_back(
            {m.return_address, m.subject, m.sender_name, m.reply_header, reader_->progress()});
      }
    } catch (const common::ExecutionError& e) {
      reading.error = e.code();
    }
    // Stands outside the try block so that a failed reading reports its progress too.
    reading.final_progress = reader_->progress();
    return reading;
  }

  // The return address of the only message of `bytes`.
  std::string return_address_of(std::string bytes) {
    const Reading reading = read_all(std::move(bytes));
    // Returns a text that no case expects, so an error, a missing message or an extra one shows up
    // as a failed comparison rather than an index out of range.
    if (reading.error || reading.messages.size() != 1) return "<no single message>";
    return reading.messages[0].return_address;
  }

  struct Lookup {
    std::string call_sign;
    // Compared with the length of the input up to the header, this shows whether the reader had
    // already gone on to the subject.
    std::uint64_t position;  // where the reader stood
  };

  std::optional<MessageReader> reader_;
  std::optional<Message> message_;
  std::vector<Lookup> lookups_;
  bool upper_case_call_signs_ = false;
};

// Makes input bytes readable in failure messages: line ends and other bytes outside 32 to 126 are
// escaped, so that two spoilt inputs can be told apart on a terminal.
std::string printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (common::byte_value(c) < 32 || common::byte_value(c) >= 127) {
      out += "\\x" + common::format_integer(common::byte_value(c));
    } else {
      out += c;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Return addresses

struct AddressCase {
  std::string_view name;
  // Owns its bytes because crlf_lines builds them at run time, while the two views point to
  // literals that live as long as the program.
  std::string bytes;
  std::string_view return_address;
};

// The address is the call sign, plus "@" and a home BBS if one is found. The first line after the
// subject that is not blank may name the home BBS even without "R:"; after that only an unbroken
// run of "R:" lines counts, and its last line decides. With K1AAA, K1BBB and K1CCC in three such
// lines, the result is N0CALL@K1CCC and its route. If that last line has no usable home BBS, the
// reader does not fall back to an earlier one.
TEST_F(MessageReaderTest, TakesTheReturnAddressFromHeaderAndForwardingLines) {
  // The call sign starts two bytes after the "<", whatever the byte between is. That is why
  // "<N0CALL " gives 0CALL: the N sits where the blank should be.
  const AddressCase cases[] = {
      {"no forwarding lines", crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "Hello", "/EX"}),
       "N0CALL"},
      {"call sign without a blank after it is no header",
       crlf_lines({"SP QUERYX < N0CALL", "SP QUERYX < W1AW $2", "S MA", "Hi", "/EX"}), "W1AW"},
      {"call sign right after the <", crlf_lines({"SP QUERYX <N0CALL $1", "S MA", "x", "/EX"}),
       "0CALL"},
      {"three R: lines",
       crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "R:940101/1200 @:K1AAA.MA.USA Z:01101",
                   "R:940101/1201 @:K1BBB.MA.USA", "R:940101/1202 @K1CCC.#EMA.MA.USA.NA $:1",
                   "Body", "/EX"}),
       "N0CALL@K1CCC.#EMA.MA.USA.NA"},
      // A home BBS that no BBS could route to leaves the bare call sign.
      {"blank after @", crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "R:940101 @ K1A", "/EX"}),
       "N0CALL"},
      {"e-mail address on the first line",
       crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "bob@example.com", "Body", "/EX"}), "N0CALL"},
      {"route field of 7 characters",
       crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "R:1 @:K1BBS.#BOSTON.MA", "/EX"}), "N0CALL"},
      {"first line with @ and no R:, then body",
       crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "From N0CALL@K1AAA.MA", "Body", "/EX"}),
       "N0CALL@K1AAA.MA"},
      {"first line is /EX", crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "/EX"}), "N0CALL"},
      {"blank, blanks-only and control lines skipped",
       crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "", "   ", "\t R:1 @NOT", "  \x01", "R:1 @K1A",
                   "/EX"}),
       "N0CALL@K1A"},
      {"trailing control bytes of the home BBS dropped",
       crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "R:1 @:K1A\t\x01 x", "/EX"}), "N0CALL@K1A"},
      {"walk ends at a line without R:",
       crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "R:1 @K1A", "r:2 @K1B", "R:3 @K1C", "/EX"}),
       "N0CALL@K1A"},
      {"walk ends at /ex in any case, even with R: in it",
       crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "R:1 @K1A", "  /eX R:2 @K1B", "/EX"}),
       "N0CALL@K1A"},
      {"last R: line without @ gives no home BBS",
       crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "R:1 @K1A", "R:2 K1B", "/EX"}), "N0CALL"},
      {"R: line that ends the file does not count",
       crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "R:1 @K1A", "R:2 @K1B"}), "N0CALL@K1A"},
      {"first line that ends the file counts", "SP QUERYX < N0CALL $1\r\nS MA\r\nR:1 @K1A",
       "N0CALL@K1A"},
      {"blank line that ends the file is the first line", "SP QUERYX < N0CALL $1\r\nS MA\r\n  \r\n",
       "N0CALL"},
      {"a line starting with a byte of 80h or above is no blank line",
       crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "\xE9t\xE9 @K1A", "Body", "/EX"}),
       "N0CALL@K1A"},
      {"bytes of 80h and above taken as they are; such a home BBS is no address",
       crlf_lines({"SP QUERYX < \xC4\xFF"
                   "CALL $1",
                   "S MA",
                   "R:1 @:\xE9"
                   "BBS",
                   "/EX"}),
       "\xC4\xFF"
       "CALL"},
  };
  for (const AddressCase& c : cases) {
    EXPECT_EQ(return_address_of(c.bytes), c.return_address) << c.name;
  }
}

TEST_F(MessageReaderTest, SetsSubjectReplyHeaderAndSenderName) {
  // The header also has an "@" before the "<", and the lower-case call sign must come through
  // unchanged. Only the subject is upper-cased.
  const Reading reading = read_all(
      crlf_lines({"SP QUERYX @ K1BBS < n0call $1234_K1BBS", "s ma \tx ", "R:1 @:K1BBS.MA", "/EX"}));
  // Must stop the test on failure, since the next line indexes the first message.
  ASSERT_EQ(reading.messages.size(), 1u);
  const MessageRead& m = reading.messages[0];
  EXPECT_EQ(m.subject, "S MA \tX ");  // a to z upper-cased, nothing trimmed
  EXPECT_EQ(m.return_address, "n0call@K1BBS.MA");
  // The reply goes to the full return address, and QUERYX, the name that next() passes to
  // read_message, becomes the sender.
  EXPECT_EQ(m.reply_header, "SP n0call@K1BBS.MA < QUERYX");
  EXPECT_EQ(m.sender_name, "Name of n0call");
}

TEST_F(MessageReaderTest, EmptySubjectLineGivesEmptySubject) {
  // The first empty line is the subject and the second a blank line before the body. If empty
  // lines were skipped before the subject, "/EX" would become the subject.
  const Reading reading = read_all(crlf_lines({"SP QUERYX < N0CALL $1", "", "", "/EX"}));
  ASSERT_EQ(reading.messages.size(), 1u);
  EXPECT_EQ(reading.messages[0].subject, "");
}

TEST_F(MessageReaderTest, LooksTheSenderUpOnceRightAfterTheHeader) {
  upper_case_call_signs_ = true;
  // The junk line puts the header away from the start of the file. It takes 6 bytes and the header
  // 23, so the lookup should find the reader at byte 29.
  const std::string first = "junk\r\nSP QUERYX < n0call $1\r\n";
  const Reading reading = read_all(
      first + crlf_lines({"S MA", "R:1 @K1A", "/EX", "SP QUERYX < w1aw $2", "H NY", "/EX"}));
  ASSERT_EQ(reading.messages.size(), 2u);
  // Two messages must give exactly two lookups; neither the junk line nor the lines after a header
  // may cause another.
  ASSERT_EQ(lookups_.size(), 2u);
  EXPECT_EQ(lookups_[0].call_sign, "n0call");
  EXPECT_EQ(lookups_[0].position, first.size());  // the subject is not read yet
  EXPECT_EQ(lookups_[1].call_sign, "w1aw");
  // The return address is built from the call sign as the lookup left it.
  EXPECT_EQ(reading.messages[0].return_address, "N0CALL@K1A");
  EXPECT_EQ(reading.messages[0].sender_name, "Name of N0CALL");
  // The second message has no forwarding line, so its reply is addressed to the bare call sign,
  // again as the lookup changed it.
  EXPECT_EQ(reading.messages[1].reply_header, "SP W1AW < QUERYX");
}

// ---------------------------------------------------------------------------
// Message boundaries

struct BoundaryCase {
  std::string_view name;
  std::string bytes;
  // The expected messages in file order. Their number matters as well: a header wrongly taken from
  // a body would add an entry.
  std::vector<std::string_view> return_addresses;
};

// After a header the next line is the subject, whatever it says, and from then on only a line that
// starts with /EX in any case, blanks before it allowed, ends the message. Until then a line that
// looks like a header is body text. Otherwise a sender could have replies sent to someone else by
// quoting a header.
TEST_F(MessageReaderTest, TakesAHeaderOnlyAtAMessageBoundary) {
  const BoundaryCase cases[] = {
      {"body line naming another sender",
       crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "Hi", "SP QUERYX < EVIL $9", "S NY", "/EX",
                   "SP QUERYX < W1AW $2", "H NY", "/EX"}),
       {"N0CALL", "W1AW"}},
      {"/EXIT in the body ends the message",
       crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "Hi", "  /exit", "SP QUERYX < W1AW $2", "H NY",
                   "/EX"}),
       {"N0CALL", "W1AW"}},
      {"lines between messages keep the boundary",
       crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "/EX", "", "/EX", "no header <x", "< x",
                   "SP QUERYX < W1AW $2", "H NY", "/EX"}),
       {"N0CALL", "W1AW"}},
      {"message without /EX swallows the rest",
       crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "Hi", "SP QUERYX < W1AW $2", "H NY"}),
       {"N0CALL"}},
      {"a header line beginning with /EX does not end its message",
       crlf_lines({"/EX < N0CALL $1", "S MA", "Hi", "SP QUERYX < W1AW $2", "H NY", "/EX"}),
       {"N0CALL"}},
      {"a subject line /EX does not end its message: the next line is body",
       crlf_lines({"SP QUERYX < W1USER $1", "/EX", "SP QUERYX < N0VICT $2", "S MA", "/EX",
                   "SP QUERYX < W1AW $3", "H NY", "R:1 @K1A", "/EX"}),
       {"W1USER", "W1AW@K1A"}},
      {"a subject line /EX before a forwarding line",
       crlf_lines({"SP QUERYX < W1USER $1", "/ex", "R:1 @K1A", "/EX", "SP QUERYX < W1AW $2", "H NY",
                   "/EX"}),
       {"W1USER@K1A", "W1AW"}},
      {"/EX as first line after the subject; the next header is not consumed",
       crlf_lines(
           {"SP QUERYX < N0CALL $1", "S MA", "", "/EX", "SP QUERYX < W1AW $2", "H NY", "/EX"}),
       {"N0CALL", "W1AW"}},
      {"forwarding walk stops at /EX; the next header is not consumed",
       crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "R:1 @K1A", "R:2 @K1B", "/EX",
                   "SP QUERYX < W1AW $2", "H NY", "/EX"}),
       {"N0CALL@K1B", "W1AW"}},
  };
  for (const BoundaryCase& c : cases) {
    const Reading reading = read_all(c.bytes);
    EXPECT_FALSE(reading.error) << c.name;
    // These views point into the strings of `reading`, which lives until the end of the loop body,
    // so no copies are needed.
    std::vector<std::string_view> addresses;
    for (const MessageRead& m : reading.messages) addresses.push_back(m.return_address);
    EXPECT_EQ(addresses, c.return_addresses) << c.name;
  }
}

TEST_F(MessageReaderTest, NoHeaderMeansNoMessage) {
  // The junk lines each miss a part of a header: a lone "<" has no call sign, while "< x" and "SP
  // < N0CALL" have no blank after theirs.
  for (const std::string bytes : {"", "\r\n", "junk\r\n<\r\n< x\r\nSP < N0CALL", "/EX\r\n"}) {
    const Reading reading = read_all(bytes);
    EXPECT_TRUE(reading.messages.empty()) << printable(bytes);
    EXPECT_FALSE(reading.error) << printable(bytes);
    // Without a header there is no message to resume, so no start is noted.
    EXPECT_FALSE(reading.final_progress.message_start) << printable(bytes);
  }
}

TEST_F(MessageReaderTest, FileEndingAfterHeaderOrSubjectIsInputPastEnd) {
  // The inputs stop after the header or after the subject, with and without a line end. In the
  // last one "/EX" is taken as the subject, so the file still ends too early.
  for (const std::string bytes :
       {"SP QUERYX < N0CALL $1\r\n", "SP QUERYX < N0CALL $1", "SP QUERYX < N0CALL $1\r\nS MA\r\n",
        "SP QUERYX < N0CALL $1\r\nS MA", "SP QUERYX < N0CALL $1\nS MA\r",
        "SP QUERYX < N0CALL $1\r\n/EX\r\n"}) {
    const Reading reading = read_all(bytes);
    // A reading that ends without an error fails here too, because an empty optional equals no
    // error code.
    EXPECT_EQ(reading.error, common::kInputPastEnd) << printable(bytes);
    EXPECT_TRUE(reading.messages.empty()) << printable(bytes);
    // The start is noted as soon as the header is found, so it is known even though the message
    // was never returned. Here the header is the first line, hence 0.
    EXPECT_EQ(reading.final_progress.message_start, 0u) << printable(bytes);
  }
}

// ---------------------------------------------------------------------------
// Progress kept for a failed run

TEST_F(MessageReaderTest, KeepsWhereEachMessageStartsAndEnds) {
  const std::string before = "junk\r\n";
  const std::string first = crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "R:1 @K1A", "/EX"});
  const std::string between = "\r\n";
  const std::string second = crlf_lines({"SP QUERYX < W1AW $2", "H NY", "Hello", "/EX"});
  // The parts are 6, 44 and 2 bytes long, so the second message starts at byte 52. The junk and
  // the empty line make sure that starts and ends are not simply equal to each other.
  const std::size_t second_start = before.size() + first.size() + between.size();
  open(before + first + between + second + "trailing\r\n");

  ASSERT_TRUE(next());
  EXPECT_EQ(reader_->progress().message_start, before.size());
  // The forwarding walk read the message's own /EX.
  EXPECT_TRUE(reader_->progress().end_of_message_read);
  // Byte 50, right after the first "/EX" line and before the empty line that separates the
  // messages.
  EXPECT_EQ(reader_->progress().resume_at, before.size() + first.size());
  reader_->mark_reply_written();

  ASSERT_TRUE(next());
  EXPECT_EQ(reader_->progress().message_start, second_start);
  // The mark set for the first message must not carry over, or a failed run would take the second
  // as answered.
  EXPECT_FALSE(reader_->progress().reply_written);
  EXPECT_FALSE(reader_->progress().end_of_message_read);  // stopped at "Hello"
  reader_->mark_reply_written();

  // This call finds no new header, so it does not start new progress. It reads on from "Hello" to
  // the "/EX" that was still open.
  EXPECT_FALSE(next());
  EXPECT_TRUE(reader_->progress().reply_written);  // still the last message's
  EXPECT_TRUE(reader_->progress().end_of_message_read);
  // The second message is 39 bytes long, so this is byte 91. The trailing line after it does not
  // move the resume point.
  EXPECT_EQ(reader_->progress().resume_at, second_start + second.size());
}

TEST_F(MessageReaderTest, TheNextHeaderSearchNotesTheEndOfTheMessage) {
  const std::string first = crlf_lines({"SP QUERYX < N0CALL $1", "S MA", "Body", "/EX"});
  // The second "/EX" comes after the message has ended. If it were noted too, the resume point
  // would move from 40 to 47.
  open(first + "\r\n/EX\r\n");
  ASSERT_TRUE(next());
  EXPECT_FALSE(reader_->progress().end_of_message_read);
  EXPECT_FALSE(next());
  EXPECT_TRUE(reader_->progress().end_of_message_read);
  EXPECT_EQ(reader_->progress().resume_at, first.size());  // the first /EX, not a later one
}

// ---------------------------------------------------------------------------
// Spoilt files

// Each message of a cut file is either whole or not there: its call sign
// and subject are complete, and a home BBS is cut only where the file cut
// the forwarding line it comes from.
TEST_F(MessageReaderTest, FileCutAtAnyByteGivesWholeMessagesOrInputPastEnd) {
  struct Expected {
    std::string call_sign, home, subject;
  };
  // In file order, so that message i of a reading is compared with entry i. The home of the first
  // is the BBS of its last "R:" line.
  const Expected expected[] = {{"N0CALL", "K1BBS.#EMA.MA.USA.NA", "S MA"}, {"W1AW", "", "H NY"}};
  // With CR LF, some cuts fall between the two bytes of a line end.
  for (const std::string_view end : {"\r\n", "\n", "\r"}) {
    std::string bytes;
    for (std::string_view line :
         {"SP QUERYX @ K1BBS < N0CALL $1234", "S MA", "", "R:940101/1200 @:K1AAA.MA.USA",
          "R:940101/1201 @:K1BBS.#EMA.MA.USA.NA", "Hello < you there", "/EX",
          "SP QUERYX < W1AW $99", "H NY", "Body", "/EX"}) {
      bytes += std::string(line) + std::string(end);
    }
    // Runs from the empty file up to and including the uncut one, which serves as the check on the
    // expected values.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      const Reading reading = read_all(bytes.substr(0, cut));
      const std::string where = printable(end) + " cut at " + common::format_integer(cut);
      // No error is required, since a cut before a complete header, or inside a body, ends the
      // reading normally.
      if (reading.error) {
        EXPECT_EQ(*reading.error, common::kInputPastEnd) << where;
      }
      // Stops the test before the loop could index past the two expected entries.
      ASSERT_LE(reading.messages.size(), 2u) << where;
      for (std::size_t i = 0; i < reading.messages.size(); ++i) {
        const MessageRead& m = reading.messages[i];
        EXPECT_EQ(m.subject, expected[i].subject) << where;
        const std::string& address = m.return_address;
        // Must hold before the call sign is cut off below; substr would throw on an address
        // shorter than that.
        ASSERT_TRUE(address.starts_with(expected[i].call_sign)) << where;
        const std::string home = address.substr(expected[i].call_sign.size());
        // A message with another one after it was read to its end, so the cut cannot have touched
        // it and its home BBS must be complete.
        if (i + 1 < reading.messages.size() || cut == bytes.size()) {
          EXPECT_EQ(home, expected[i].home.empty() ? "" : "@" + expected[i].home) << where;
        } else if (!home.empty()) {
          // The cut may have shortened the forwarding line that counted, or removed the second
          // one, so that the first line's K1AAA is left. A prefix of either is accepted.
          EXPECT_TRUE(("@" + expected[i].home).starts_with(home) ||
                      std::string("@K1AAA.MA.USA").starts_with(home))
              << where << " " << home;
        }
      }
      if (cut == bytes.size()) {
        EXPECT_EQ(reading.messages.size(), 2u) << where;
      }
    }
  }
}

TEST_F(MessageReaderTest, ReadsTheSameMessagesWhateverTheLineEnds) {
  const char* lines[] = {"SP QUERYX < N0CALL $1", "S MA", "   ",      "R:1 @:K1A.MA", "/EX",
                         "SP QUERYX < W1AW $2",   "H NY", "R:2 @K1B", "/EX"};
  std::vector<std::string> expected;
  for (const std::string_view end : {"\r\n", "\n", "\r", "mixed"}) {
    std::string bytes;
    int i = 0;
    for (const char* line : lines) {
      bytes += line;
      bytes += end != "mixed" ? std::string(end) : std::string(i++ % 3 == 0 ? "\r" : "\n");
    }
    // A chunk of 1 puts the CR and the LF of a pair in different chunks, and 5 makes chunks end in
    // the middle of lines.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, kWhole}) {
      const Reading reading = read_all(bytes, chunk);
      std::vector<std::string> got;
      for (const MessageRead& m : reading.messages)
        got.push_back(m.return_address + " " + m.subject);
      EXPECT_EQ(got, (std::vector<std::string>{"N0CALL@K1A.MA S MA", "W1AW@K1B H NY"}))
          << printable(end) << " chunk " << chunk;
      EXPECT_FALSE(reading.error);
    }
  }
}

TEST_F(MessageReaderTest, TakesNulBytesAsOrdinaryBytes) {
  using namespace std::literals;
  // The s suffix keeps the length of the literal. As a plain C string the input would end at the
  // first NUL.
  const Reading reading = read_all(
      "SP QUERYX\0 < N0\0CALL $1\r\nS\0ma\r\n\0\r\nR:1 @K1A\0\r\n/EX\r\n"
      "SP QUERYX < W1AW $2\r\nH NY\r\n/EX\r\n"s);
  ASSERT_EQ(reading.messages.size(), 2u);
  // A NUL that starts a line makes it a blank line; a trailing one is dropped
  // from the home BBS.
  EXPECT_EQ(reading.messages[0].return_address, "N0\0CALL@K1A"s);
  // The upper-casing must go on past the NUL as well.
  EXPECT_EQ(reading.messages[0].subject, "S\0MA"s);
  EXPECT_EQ(reading.messages[1].return_address, "W1AW");
}

// A line past the longest the programs take in is cut there.
TEST_F(MessageReaderTest, ReadsMegabyteLinesCutToTheLongestLine) {
  const std::string subject(1 << 20, 'a');
  // A first body line full of "<" but without "@" or a blank: it is neither a header nor a source
  // of a home BBS.
  const std::string body(1 << 20, '<');
  const Reading reading = read_all(crlf_lines(
      {"SP QUERYX < N0CALL $1", subject, body, "/EX", "SP QUERYX < W1AW $2", "H NY", "/EX"}));
  ASSERT_EQ(reading.messages.size(), 2u);
  // The subject is cut to the limit and upper-cased, and the reader still finds the end of the
  // message after the long lines.
  EXPECT_EQ(reading.messages[0].subject, std::string(common::kMaxLineLength, 'A'));
  EXPECT_EQ(reading.messages[0].return_address, "N0CALL");
  EXPECT_EQ(reading.messages[1].return_address, "W1AW");
}

}  // namespace
}  // namespace drovik
