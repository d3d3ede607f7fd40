// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the batch under its bounds: a batch answered in one reading, one
// search a reading, and readings cut short by the bound on held text must
// all leave the same files, byte for byte, with or without a read failure
// in the lookup file part-way.

#include "drovik/request_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_text.h"
#include "common/execution_error.h"
#include "common/lookup_record.h"
#include "common/testing/scratch_dir.h"
#include "drovik/subject_words.h"
#include "drovik/testing/fake_run_platform.h"

namespace drovik {
namespace {

namespace fs = std::filesystem;

using testing::FakeRunPlatform;

// 1200 records over a few states, cities and addresses.
std::string lookup_file() {
  const char* places[] = {"BOSTON MA 02134", "SPRINGFIELD MA 01101", "ALBANY NY 12201",
                          "BOULDER CO 80302", ""};
  const char* addresses[] = {".W1BBS.#EMA.MA.USA.NOAM", ".N2UPS.#WNY.NY.USA.NOAM",
                             ".K0CO.#CO.CO.USA.NOAM"};
  std::string bytes;
  for (int i = 0; i < 1200; ++i) {
    bytes += common::format_lookup_record("K" + std::to_string(i) + "ABC", addresses[i % 3],
                                          places[i % 5], "261215");
    bytes += "\r\n";
  }
  return bytes;
}

struct Sender {
  const char* address;
  double reply_size_limit;
  double split_size;
  bool hold;
};

constexpr Sender kSenders[] = {
    {"W1AW@W1BBS.#EMA.MA.USA.NOAM", 1500, 600, false},
    {"N2XYZ@N2UPS.#WNY.NY.USA.NOAM", 100000, 4000, false},  // spools
    {"K0LCL", 2500, 900, true},                             // held in 900.OUT
    // The lookup upper-cases the call sign, which the batch did not expect:
    // its address, header and limits change at its turn.
    {"k1low@W1BBS.#EMA.MA.USA.NOAM", 1500, 600, false},
};

std::vector<PendingRequest> requests() {
  const char* subjects[] = {"S MA",   "H NOAM",  "C BOSTON",  "Z 80302",
                            "I",      "X 1",     "300 H USA", "1E30 H CO",
                            "H .NY.", "S CO",    "",          "2.5 C SPRINGFIELD",
                            "H #WNY", "Z 99999", "S MA"};
  std::vector<PendingRequest> list;
  for (std::size_t i = 0; i < 3 * std::size(subjects); ++i) {
    const Sender& sender = kSenders[i % std::size(kSenders)];
    PendingRequest pending;
    Message& message = pending.request.message;
    message.return_address = sender.address;
    message.subject = subjects[i % std::size(subjects)];
    message.reply_header = "SP " + message.return_address + " < QUERYX";
    split_subject(message.subject, pending.request.words);
    pending.request.limits = {sender.reply_size_limit, sender.split_size, sender.hold};
    pending.call_sign = message.return_address.substr(0, message.return_address.find('@'));
    pending.expected_call_sign = pending.call_sign;
    list.push_back(std::move(pending));
  }
  return list;
}

// The files a batch leaves under `bounds`, and the number of answers
// written before it ended; `fail_at` makes reads of the lookup file fail
// past that many bytes.
struct Left {
  std::vector<std::pair<std::string, std::string>> files;
  std::size_t answered = 0;
  bool failed = false;
  std::string last_file;  // the name an error record would give
  bool operator==(const Left&) const = default;
};

Left answer_in_scratch(const BatchBounds& bounds, bool fail_reads) {
  common::testing::ScratchDir scratch;
  scratch.write("HLOOKUP.YP", lookup_file());
  scratch.write("ROTATE.TRL", " 1 \r\none\r\ntwo\r\nthree\r\n");
  scratch.write("DROVIK.TRL", "73\r\n");
  scratch.write("DROVIK.REP", "How to ask.\r\n");
  FakeRunPlatform fake{FakeRunPlatform::Files::kWithFaults};
  if (fail_reads) fake.faults.break_read("HLOOKUP.YP", 60000, common::kPathFileAccess);
  common::LastFileOpened files{fake.platform.files};
  RunState state;
  state.config.bbs_call = "N0BBS";
  state.config.reply_from = "QUERYX";
  state.config.lookup_path = "HLOOKUP.YP";
  state.reply_file = "QUERYX.OUT";
  state.banner = "Drovik V2.13A";
  state.trailer_line = state.banner;
  std::vector<PendingRequest> list = requests();
  Left left;
  AnswerHooks hooks;
  hooks.begin = [](std::size_t) {};
  hooks.look_up_sender = [](std::string& call_sign, std::string& name) {
    call_sign = common::to_upper_ascii(call_sign);
    name = "Pat";
  };
  hooks.answered = [&](std::size_t, const std::string&) { ++left.answered; };
  try {
    answer_requests(files, state, list, hooks, bounds);
  } catch (const common::ExecutionError&) {
    left.failed = true;
  }
  left.last_file = files.name();
  for (const std::string& name : scratch.files()) {
    left.files.emplace_back(name, scratch.read(name));
  }
  return left;
}

TEST(RequestBatch, EveryBoundLeavesTheSameFiles) {
  for (const bool fail_reads : {false, true}) {
    const Left one_a_reading = answer_in_scratch({1, 3 << 20}, fail_reads);
    EXPECT_EQ(fail_reads, one_a_reading.failed);
    EXPECT_TRUE(one_a_reading.answered > 0);
    const BatchBounds bounds[] = {{}, {3, 3 << 20}, {4096, 1}, {4096, 5000}, {7, 12000}};
    for (const BatchBounds& bound : bounds) {
      EXPECT_TRUE(answer_in_scratch(bound, fail_reads) == one_a_reading)
          << "searches " << bound.searches << " held " << bound.held_bytes << " failing "
          << fail_reads;
    }
  }
}

}  // namespace
}  // namespace drovik
