// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The real request server answering a batch of requests in one run, against
// the same requests answered one run each, in order, in a second BBS
// directory: every file both leave (reply and hold files, the activity log,
// ROTATE.TRL, the error log and the copy of unanswered messages) must be the
// same byte for byte. Runs go under a fixed clock, so that the logs compare.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/testing/scratch_dir.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kDrovik = DROVIK_PROGRAM;
const std::string kExampleBbs = EXAMPLE_BBS_DIR;

// One request message: the sender's call sign, the forwarding line's home
// BBS (none: a local sender) and the subject.
struct Ask {
  std::string call;
  std::string home;
  std::string subject;
};

std::string message(const Ask& ask, int number) {
  std::string text = "SP QUERYX @ N0BBS < " + ask.call + " $" + std::to_string(number) + "_X\r\n";
  text += ask.subject + "\r\n";
  if (!ask.home.empty()) text += "R:261221/2301Z @:" + ask.home + " #1\r\n";
  return text + "\r\nPlease.\r\n/EX\r\n";
}

// The size rules: local senders held, one region with limits large enough
// to spool, one with small parts.
constexpr const char* kSizeRules =
    "; batch test rules\r\n"
    "LOCAL 700 HOLD\r\n"
    ".#WNY. 1500 *9\r\n"
    ".#NNJ. 900 HOLD\r\n"
    ".CAN.NOAM 800\r\n";

const std::string kNe = "W1BBS.#EMA.MA.USA.NOAM";
const std::string kWny = "N2UPS.#WNY.NY.USA.NOAM";
const std::string kNnj = "W2BBS.#NNJ.NJ.USA.NOAM";
const std::string kCan = "VE3BBS.#ON.ON.CAN.NOAM";

struct Case {
  const char* name;
  std::vector<Ask> asks;
  // Prepares each BBS directory before the runs.
  void (*prepare)(const std::string& dir) = nullptr;
  // Prefixed to every run: "ulimit -f N" for a full disk.
  const char* limit = "";
  const char* cut_tail = nullptr;  // bytes of a message cut short, after the asks
  bool fails = false;              // the run ends in an execution error
};

void copy_example(const std::string& dir) {
  fs::create_directories(dir);
  for (const auto& entry : fs::directory_iterator(kExampleBbs)) {
    if (entry.path().filename() == "QUERYX.IN") continue;
    fs::copy_file(entry.path(), dir + "/" + entry.path().filename().string());
  }
  std::ofstream(dir + "/TESSEL.CFG", std::ios::binary) << kSizeRules;
}

robustness::Exit run_drovik_measured(const std::string& dir, const char* limit) {
  const std::string command = "cd " + robustness::quoted(dir) + " && exec </dev/null >/dev/null; " +
                              std::string(limit) + (*limit != 0 ? "; " : "") +
                              "trap '' XFSZ; exec faketime -f '2026-12-22 09:05:07' " +
                              robustness::quoted(kDrovik);
  return robustness::run_command(command);
}

int run_drovik(const std::string& dir, const char* limit) {
  return run_drovik_measured(dir, limit).status;
}

void write_requests(const std::string& dir, const std::string& bytes) {
  std::ofstream(dir + "/QUERYX.IN", std::ios::binary) << bytes;
}

// Every regular file below `dir`, by name relative to it.
std::vector<std::pair<std::string, std::string>> contents(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    files.emplace_back(fs::relative(entry.path(), dir).string(),
                       robustness::read_file(entry.path().string()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

void remove_lookup_file(const std::string& dir) { fs::remove(dir + "/HLOOKUP.YP"); }

// A trailer list of three lines, so that the rotation shows every reply's
// place in the run.
void three_trailers(const std::string& dir) {
  std::ofstream(dir + "/ROTATE.TRL", std::ios::binary) << " 1   \r\nfirst\r\nsecond\r\nthird\r\n";
}

std::vector<Ask> mixed() {
  return {
      {"W1AW", kNe, "S MA"},
      {"K1ABC", kNe, "C SPRINGFIELD"},
      {"N2XYZ", kWny, "H USA"},  // spooled, then truncated
      {"WA1QRS", kNe, "H #NH"},
      {"KB2DEF", kNnj, "S NJ"},  // held
      {"VE3JKL", kCan, "INFO"},  // the information file between searches
      {"VE3JKM", kCan, "Z 10001"},
      {"W1AW", kNe, "X 123"},  // not recognized
      {"K0LCL", "", "H CO"},   // local: held
      {"W1AW", kNe, ""},       // empty subject
      {"N2XYZ", kWny, "150 H NOAM"},
      {"N2XYZ", kWny, "1E30 H NOAM"},
      {"W1AW", kNe, "2.5 CITY BOULDER"},
      {"WA1QRS", kNe, "HELLO .NY."},
      {"VE3JKL", kCan, "H CAN"},
      {"W1AW", kNe, "S MA"},  // the same search again
      {"K1ABC", kNe, "Z 99999"},
  };
}

std::vector<Ask> many_searches() {
  std::vector<Ask> asks;
  const char* subjects[] = {"S NY",  "S CO", "H WA",   "C BOULDER", "Z 80302",
                            "H #QC", "S ON", "H NOAM", "?",         "S QC"};
  const std::string homes[] = {kNe, kWny, kNnj, kCan, ""};
  for (int i = 0; i < 60; ++i) {
    asks.push_back({"K" + std::to_string(i) + "AA", homes[i % 5], subjects[i % 10]});
  }
  return asks;
}

// The answers that need no lookup file come first, then the searches fail.
std::vector<Ask> lookup_file_missing() {
  std::vector<Ask> asks = {{"VE3JKL", kCan, "INFO"}, {"W1AW", kNe, "X 123"}};
  for (const Ask& ask : mixed()) asks.push_back(ask);
  return asks;
}

const Case kCases[] = {
    {"Mixed", mixed()},
    {"MixedWithThreeTrailers", mixed(), three_trailers},
    {"SixtySearches", many_searches()},
    {"LookupFileMissing", lookup_file_missing(), remove_lookup_file, "", nullptr, true},
    // The reply file reaches the limit part-way.
    {"FullDisk", many_searches(), nullptr, "ulimit -f 24", nullptr, true},
    {"RequestFileCutInAMessage", mixed(), nullptr, "", "SP QUERYX @ N0BBS < W9CUT $9_X\r\n", true},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RequestBatch : public ::testing::TestWithParam<Case> {};

TEST_P(RequestBatch, AnswersAsOneRequestARun) {
  const Case& c = GetParam();
  common::testing::ScratchDir scratch;
  const std::string batch = scratch.path() + "/batch";
  const std::string alone = scratch.path() + "/alone";
  for (const std::string& dir : {batch, alone}) {
    copy_example(dir);
    if (c.prepare != nullptr) c.prepare(dir);
  }
  std::vector<std::string> messages;
  for (std::size_t i = 0; i < c.asks.size(); ++i) {
    messages.push_back(message(c.asks[i], static_cast<int>(i + 1)));
  }
  if (c.cut_tail != nullptr) messages.emplace_back(c.cut_tail);

  std::string all;
  for (const std::string& m : messages) all += m;
  write_requests(batch, all);
  const int batch_status = run_drovik(batch, c.limit);

  // One run each, until a run fails; a failing run is done again with the
  // request before it, so that its error record names what the batch's does.
  int alone_status = 0;
  std::size_t i = 0;
  for (; i < messages.size(); ++i) {
    write_requests(alone, messages[i]);
    alone_status = run_drovik(alone, c.limit);
    if (alone_status != 0) break;
  }
  if (alone_status != 0 && i > 0) {
    // Back to the state before request i-1 was answered, then both in one
    // run: the reference must have the same error record as the batch.
    fs::remove_all(alone);
    copy_example(alone);
    if (c.prepare != nullptr) c.prepare(alone);
    for (std::size_t j = 0; j + 1 < i; ++j) {
      write_requests(alone, messages[j]);
      ASSERT_EQ(0, run_drovik(alone, c.limit));
    }
    std::string tail;
    for (std::size_t j = i - 1; j < messages.size(); ++j) tail += messages[j];
    write_requests(alone, tail);
    alone_status = run_drovik(alone, c.limit);
  }
  EXPECT_EQ(alone_status, batch_status);
  EXPECT_EQ(c.fails, batch_status != 0);
  const auto expected = contents(alone);
  const auto got = contents(batch);
  ASSERT_EQ(expected.size(), got.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(expected[k].first, got[k].first);
    EXPECT_TRUE(expected[k].second == got[k].second) << expected[k].first << " differs";
  }
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers add memory of their own: peaks say nothing there.
constexpr bool kMemoryIsMeasurable = false;
#else
constexpr bool kMemoryIsMeasurable = true;
#endif

// 300 senders each asking for the whole lookup file, with a limit that
// lets every reply hold it: what the batch holds for the searches it has
// not answered yet must stay bounded (more readings of the file, not more
// memory), and every reply is the one a run for that request alone writes.
TEST(RequestBatchMemory, RepliesLargerThanMemoryGoInMoreReadings) {
  common::testing::ScratchDir scratch;
  const std::string dir = scratch.path() + "/bbs";
  copy_example(dir);
  // A factor makes the limit 3000 x 200 bytes, past the whole file.
  std::ofstream(dir + "/TESSEL.CFG", std::ios::binary) << ".NOAM 4000 *200\r\n";
  fs::remove(dir + "/ROTATE.TRL");  // every reply alike
  const std::string one = message({"N2XYZ", kWny, "H NOAM"}, 1);
  write_requests(dir, one);
  ASSERT_EQ(0, run_drovik(dir, ""));
  const std::string reply = robustness::read_file(dir + "/QUERYX.OUT");
  ASSERT_GT(reply.size(), std::size_t{150000});
  fs::remove(dir + "/QUERYX.OUT");
  std::string all;
  for (int i = 0; i < 300; ++i) all += one;
  write_requests(dir, all);
  const robustness::Exit exit = run_drovik_measured(dir, "");
  ASSERT_EQ(0, exit.status);
  const std::string replies = robustness::read_file(dir + "/QUERYX.OUT");
  ASSERT_EQ(300 * reply.size(), replies.size());
  for (std::size_t i = 0; i < 300; ++i) {
    ASSERT_TRUE(replies.compare(i * reply.size(), reply.size(), reply) == 0) << "reply " << i;
  }
  if (kMemoryIsMeasurable) {
    EXPECT_LE(exit.peak_kb, 10 * 1024);
  }
}

INSTANTIATE_TEST_SUITE_P(Batches, RequestBatch, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
