// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The request reader on whole request files: the sender, the subject and the
// home BBS of each message, the message boundaries that keep body text from
// naming another sender, the offsets kept for a failed run, and hostile
// input (cut files, NUL bytes, long lines, every kind of line end).

#include "drovik/message_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_text.h"
#include "common/execution_error.h"
#include "common/testing/fake_platform.h"

namespace drovik {
namespace {

// The request file in memory, handed out a few bytes at a time so that line
// ends fall across reads.
class MemoryFile final : public common::ReadableFile {
 public:
  explicit MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(char* buf, std::size_t n) override {
    const std::size_t count = std::min({n, bytes_.size() - at_, std::size_t{7}});
    std::memcpy(buf, bytes_.data() + at_, count);
    at_ += count;
    return count;
  }
  std::uint64_t size() const override { return bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

struct Message {
  std::string return_address;
  std::string subject;
  std::string reply_header;
  std::uint64_t start;
};

// Reads every message of `bytes`; the lookup upper-cases the call sign as
// an installed service does when `upper` is set.
class Reader {
 public:
  explicit Reader(const std::string& bytes, bool upper = false)
      : reader_(std::make_unique<common::LineReader>(std::make_unique<MemoryFile>(bytes), "Q.IN"),
                [upper](std::string& call, std::string& name) {
                  if (upper) call = common::to_upper_ascii(call);
                  name = "Name of " + call;
                }) {
    state_.config.reply_from = "QUERYX";
  }

  std::vector<Message> read_all() {
    std::vector<Message> messages;
    while (!reader_.at_end() && reader_.read_message(platform_, state_)) {
      messages.push_back({state_.request.return_address, state_.request.subject,
                          state_.request.reply_header, *state_.progress.message_start});
      EXPECT_EQ("Name of " + state_.request.return_address.substr(
                                 0, state_.request.return_address.find('@')),
                state_.request.sender_name);
    }
    return messages;
  }

  Platform& platform() { return platform_; }

  RunState state_;
  MessageReader reader_;

 private:
  common::testing::FakeConsole console_;
  common::testing::FixedClock clock_;
  common::testing::FixedMemory memory_;
  common::testing::AbsentService service_;
  common::MapEnvironment env_;
  std::unique_ptr<common::FileSystem> files_ = common::make_posix_file_system();
  Platform platform_{*files_, console_, clock_, memory_, service_, env_};
};

std::string lines(std::initializer_list<std::string_view> list, std::string_view end = "\r\n") {
  std::string text;
  for (std::string_view line : list) {
    text += line;
    text += end;
  }
  return text;
}

TEST(MessageReader, ReturnAddressFromTheForwardingBlock) {
  const struct {
    const char* name;
    std::string file;
    const char* return_address;
  } cases[] = {
      {"no R: lines, no @", lines({"SP Q < N0CALL $1", "S MA", "", "Hello", "/EX"}), "N0CALL"},
      {"third R: line wins",
       lines({"SP Q < N0CALL $1", "S MA", "R:1 @:A.ONE", "R:2 @:B.TWO", "R:3 @:C.THREE #9",
              "body", "/EX"}),
       "N0CALL@C.THREE"},
      {"colon dropped", lines({"SP Q < N0CALL $1", "S MA", "R:1 @:N0BBS.#EMA.MA.USA"}),
       "N0CALL@N0BBS.#EMA.MA.USA"},
      {"@ then blank", lines({"SP Q < N0CALL $1", "S MA", "R:1 @ N0BBS", "/EX"}), "N0CALL@"},
      {"first line with @ but no R:", lines({"SP Q < N0CALL $1", "S MA", "from me@W1BBS.NA", "text", "/EX"}),
       "N0CALL@W1BBS.NA"},
      {"first line /EX", lines({"SP Q < N0CALL $1", "S MA", "/EX"}), "N0CALL"},
      {"blank and control lines skipped",
       lines({"SP Q < N0CALL $1", "S MA", "", "   ", " \t tab", "R:1 @:X.Y", "/EX"}), "N0CALL@X.Y"},
      {"R: line ending the file does not count",
       lines({"SP Q < N0CALL $1", "S MA", "R:1 @:FIRST", "R:2 @:LAST"}), "N0CALL@FIRST"},
      {"walk stops at /EX", lines({"SP Q < N0CALL $1", "S MA", "R:1 @:FIRST", "/EX R: @:NOT"}),
       "N0CALL@FIRST"},
      {"< right before the call loses a byte", lines({"SP Q <N0CALL $1", "S MA", "/EX"}), "0CALL"},
  };
  for (const auto& c : cases) {
    Reader reader(c.file);
    const std::vector<Message> messages = reader.read_all();
    ASSERT_EQ(1u, messages.size()) << c.name;
    EXPECT_EQ(c.return_address, messages[0].return_address) << c.name;
    EXPECT_EQ("SP " + std::string(c.return_address) + " < QUERYX", messages[0].reply_header)
        << c.name;
    EXPECT_EQ("S MA", messages[0].subject) << c.name;
  }
}

TEST(MessageReader, HeaderNeedsACallSignFollowedByABlank) {
  Reader reader(lines({"no header <", "call last < N0CALL", "<  two blanks", "SP Q < K1ABC $1",
                       "s ma", "/EX"}));
  const std::vector<Message> messages = reader.read_all();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("K1ABC", messages[0].return_address);
  EXPECT_EQ("S MA", messages[0].subject);  // upper-cased
  EXPECT_EQ(48u, messages[0].start);
}

TEST(MessageReader, BodyTextNeverNamesAnotherSender) {
  const std::string file = lines({"SP Q < W1AW $1", "S MA", "", "quoted: SP Q < K9EVIL $2", "I",
                                  "/EXIT ends the message here", "SP Q < K1ABC $3", "Z 01101",
                                  "/ex", "SP Q < N1XYZ $4", "H NY", "/EX"});
  Reader reader(file);
  const std::vector<Message> messages = reader.read_all();
  ASSERT_EQ(3u, messages.size());
  EXPECT_EQ("W1AW", messages[0].return_address);
  EXPECT_EQ("K1ABC", messages[1].return_address);
  EXPECT_EQ("N1XYZ", messages[2].return_address);
  EXPECT_EQ(file.find("SP Q < K1ABC"), messages[1].start);
}

TEST(MessageReader, SubjectEndingTheMessageKeepsTheNextHeader) {
  Reader reader(lines({"SP Q < W1AW $1", "/EX", "SP Q @ N0BBS < K1ABC $2", "I", "/EX"}));
  const std::vector<Message> messages = reader.read_all();
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ("/EX", messages[0].subject);
  EXPECT_EQ("W1AW", messages[0].return_address);
  EXPECT_EQ("K1ABC", messages[1].return_address);
}

TEST(MessageReader, ProgressMarksTheEndOfTheMessage) {
  const std::string first = lines({"SP Q < W1AW $1", "S MA", "/EX"});
  const std::string second = lines({"SP Q < K1ABC $2", "I", "R:1 @:X", "body", "/EX"});
  Reader reader(first + second);
  ASSERT_TRUE(reader.reader_.read_message(reader.platform(), reader.state_));
  EXPECT_EQ(0u, *reader.state_.progress.message_start);
  EXPECT_TRUE(reader.state_.progress.end_of_message_read);  // the blank-line skip read it
  EXPECT_EQ(first.size(), reader.state_.progress.resume_at);

  reader.state_.progress.reply_written = true;
  ASSERT_TRUE(reader.reader_.read_message(reader.platform(), reader.state_));
  EXPECT_EQ(first.size(), *reader.state_.progress.message_start);
  EXPECT_FALSE(reader.state_.progress.reply_written);
  EXPECT_FALSE(reader.state_.progress.end_of_message_read);  // "body" and /EX still unread
  EXPECT_FALSE(reader.reader_.read_message(reader.platform(), reader.state_));
  EXPECT_TRUE(reader.state_.progress.end_of_message_read);
  EXPECT_EQ(first.size() + second.size(), reader.state_.progress.resume_at);
}

TEST(MessageReader, AnyLineEndsAndHostileBytes) {
  const std::string nul_subject("Z \0 01101", 9);
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"LF only", lines({"SP Q < W1AW $1", "S MA", "R:1 @:X.Y", "/EX", "SP Q < K1ABC $2", "I", "/EX"}, "\n")},
      {"CR only", lines({"SP Q < W1AW $1", "S MA", "R:1 @:X.Y", "/EX", "SP Q < K1ABC $2", "I", "/EX"}, "\r")},
      {"mixed, no final line end",
       "SP Q < W1AW $1\r\nS MA\nR:1 @:X.Y\r/EX\r\nSP Q < K1ABC $2\nI\r\n/EX"},
  };
  for (const auto& c : cases) {
    Reader reader(c.file);
    const std::vector<Message> messages = reader.read_all();
    ASSERT_EQ(2u, messages.size()) << c.name;
    EXPECT_EQ("W1AW@X.Y", messages[0].return_address) << c.name;
    EXPECT_EQ("K1ABC", messages[1].return_address) << c.name;
    EXPECT_EQ("I", messages[1].subject) << c.name;
  }

  Reader nul(lines({"SP Q < W1AW $1", nul_subject, "/EX"}));
  std::vector<Message> messages = nul.read_all();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ(nul_subject, messages[0].subject);

  const std::string long_subject(1 << 20, 'm');
  Reader big(lines({"SP Q < W1AW $1", long_subject, "/EX"}));
  messages = big.read_all();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ(std::string(1 << 20, 'M'), messages[0].subject);
}

TEST(MessageReader, CallSignComesBackAsTheLookupLeftIt) {
  Reader reader(lines({"SP Q < k1abc $1", "S MA", "R:1 @:w1bbs.#ema", "/EX"}), true);
  const std::vector<Message> messages = reader.read_all();
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ("K1ABC@w1bbs.#ema", messages[0].return_address);  // the home BBS as written
}

// Cut anywhere, a request file gives whole messages and then either its end
// or "Input past end of file"; never a crash, never a message half read.
TEST(MessageReader, FileCutAtEveryOffset) {
  const std::string file = lines({"SP Q < W1AW $1", "S MA", "R:1 @:X.Y", "", "body", "/EX",
                                  "SP Q < K1ABC $2", "C NEW YORK", "/EX"});
  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    Reader reader(file.substr(0, cut));
    try {
      const std::vector<Message> messages = reader.read_all();
      // A cut inside the first line after the subject leaves that line as
      // the file's last one, taken as it stands.
      for (const Message& m : messages) {
        const bool first = std::string("W1AW@X.Y").starts_with(m.return_address) &&
                           m.return_address.size() >= 4 && m.subject == "S MA";
        const bool second = m.return_address == "K1ABC" && m.subject == "C NEW YORK";
        EXPECT_TRUE(first || second) << cut << ": " << m.return_address;
      }
    } catch (const common::ExecutionError& error) {
      EXPECT_EQ(common::kInputPastEnd, error.code()) << cut;
    }
  }
}

TEST(MessageReader, HeaderAndHomeBbsRules) {
  EXPECT_EQ("N0CALL", header_call_sign("SP Q < N0CALL $1").value_or("-"));
  EXPECT_FALSE(header_call_sign("SP Q < N0CALL"));
  EXPECT_FALSE(header_call_sign("SP Q <"));
  EXPECT_FALSE(header_call_sign("SP Q  no arrow"));
  EXPECT_EQ("N0BBS.#EMA", home_bbs_of("R:1 @:N0BBS.#EMA #12"));
  EXPECT_EQ("", home_bbs_of("R:1 @ N0BBS"));
  EXPECT_EQ("A", home_bbs_of(std::string("R:1 @A\x01\x1f", 8)));
}

}  // namespace
}  // namespace drovik
