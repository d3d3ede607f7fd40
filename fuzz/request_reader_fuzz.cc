// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The request reader on any request file (the whole input). Its messages
// are compared with a plain model of the rules of message_reader.h, worked
// out on the lines of the input: which lines are headers, the subject, the
// home BBS from the forwarding block, where each message starts and ends,
// and where the file ending too early throws. The reader runs twice, once
// with whole reads and once with reads of a few bytes, and must agree with
// the model both times. No return address or subject holds a line end.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_text.h"
#include "common/execution_error.h"
#include "common/testing/memory_file.h"
#include "common/text_lines.h"
#include "drovik/bbs_address.h"
#include "drovik/message_reader.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view kReplyFrom = "QUERYX";

struct Expected {
  std::string return_address;
  std::string subject;
  std::uint64_t start = 0;
  bool end_read = false;
  std::uint64_t resume_at = 0;
};

struct Model {
  std::vector<Expected> messages;
  bool ends_past_end = false;  // the last read throws execution error 62
};

bool is_blank_line(std::string_view line) {
  const std::string_view rest = common::trim_leading_blanks(line);
  return rest.empty() || common::byte_value(rest.front()) <= ' ';
}

Model model_of(std::string_view input) {
  const std::vector<fuzz::Line> lines = fuzz::lines_of(input);
  const std::size_t n = lines.size();
  const auto is_end = [&](std::size_t i) { return common::is_end_of_message(lines[i].text); };
  const auto offset_after = [&](std::size_t i) {
    return i + 1 < n ? lines[i + 1].offset : input.size();
  };
  Model model;
  std::size_t next = 0;
  for (;;) {
    std::size_t h = next;
    while (h < n && !drovik::header_call_sign(lines[h].text)) ++h;
    if (h == n) return model;
    const std::string call_sign(*drovik::header_call_sign(lines[h].text));
    if (h + 1 >= n) {
      model.ends_past_end = true;
      return model;
    }
    Expected message;
    message.start = lines[h].offset;
    message.subject = common::to_upper_ascii(lines[h + 1].text);
    std::optional<std::string> home;
    std::size_t read_to = h + 1;  // the last line the reader takes for the message
    // The subject line never ends the message, whatever it holds.
    if (h + 2 >= n) {
      model.ends_past_end = true;
      return model;
    }
    // The first line after the subject that is not blank, or the last.
    std::size_t k = h + 2;
    while (!is_end(k) && k + 1 < n && is_blank_line(lines[k].text)) ++k;
    bool boundary = is_end(k);
    read_to = k;
    if (lines[k].text.find('@') != std::string_view::npos) {
      std::size_t last = k;
      for (std::size_t m = k + 1; !boundary && m < n; ++m) {
        read_to = m;
        boundary = is_end(m);
        if (boundary || lines[m].text.find("R:") == std::string_view::npos) break;
        if (m + 1 < n) last = m;
      }
      if (lines[last].text.find('@') != std::string_view::npos) {
        home = drovik::home_bbs_of(lines[last].text);
      }
    }
    const bool routable = home && drovik::is_bbs_address(*home);
    message.return_address = call_sign + (routable ? "@" + *home : "");
    std::size_t j = h + 2;
    while (j < n && !is_end(j)) ++j;
    message.end_read = j <= read_to;
    message.resume_at = j < n ? offset_after(j) : 0;
    model.messages.push_back(message);
    next = j < n ? j + 1 : n;
  }
}

void check_reader(std::string_view input, std::size_t chunk, const Model& model) {
  auto file = std::make_unique<common::testing::MemoryFile>(std::string(input), chunk);
  std::size_t lookups = 0;
  drovik::MessageReader reader(
      std::make_unique<common::LineReader>(std::move(file), "QUERYX.IN"),
      [&](std::string& call_sign, std::string& name) {
        ++lookups;
        FUZZ_CHECK(!call_sign.empty() && call_sign.find(' ') == std::string::npos);
        name = "Name";
      });
  std::size_t count = 0;
  bool past_end = false;
  try {
    while (const std::optional<drovik::Message> message = reader.read_message(kReplyFrom)) {
      FUZZ_CHECK(count < model.messages.size());
      const Expected& expected = model.messages[count];
      FUZZ_CHECK(message->return_address == expected.return_address);
      FUZZ_CHECK(message->subject == expected.subject);
      FUZZ_CHECK(message->sender_name == "Name");
      FUZZ_CHECK(message->reply_header ==
                 "SP " + message->return_address + " < " + std::string(kReplyFrom));
      FUZZ_CHECK(!fuzz::has_line_end(message->return_address));
      FUZZ_CHECK(!fuzz::has_line_end(message->subject));
      FUZZ_CHECK(message->subject == common::to_upper_ascii(message->subject));
      const drovik::RequestProgress& progress = reader.progress();
      FUZZ_CHECK(progress.message_start == expected.start);
      FUZZ_CHECK(progress.end_of_message_read == expected.end_read);
      if (expected.end_read) FUZZ_CHECK(progress.resume_at == expected.resume_at);
      FUZZ_CHECK(reader.position() <= input.size());
      ++count;
    }
  } catch (const common::ExecutionError& error) {
    FUZZ_CHECK(error.code() == common::kInputPastEnd);
    past_end = true;
  }
  FUZZ_CHECK(past_end == model.ends_past_end);
  FUZZ_CHECK(count == model.messages.size());
  FUZZ_CHECK(lookups == count + (past_end ? 1 : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::as_bytes(data, size);
  const Model model = model_of(input);
  check_reader(input, common::testing::MemoryFile::kNoLimit, model);
  check_reader(input, 1 + size % 7, model);
  return 0;
}
