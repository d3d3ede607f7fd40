// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The run driver in-process on a scratch BBS directory: the start-up
// failures, the end of run, and every way a failed run keeps what it had not
// answered. Faults come from the fault-injecting file layer.

#include "drovik/run.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/execution_error.h"
#include "common/testing/scratch_dir.h"
#include "common/testing/visible_bytes.h"
#include "drovik/testing/fake_run_platform.h"

namespace drovik {
namespace {

// The second line, QUERYX, is the stem of the files the tests look for: requests come from
// QUERYX.IN, replies go to QUERYX.OUT and unanswered messages to QUERYX.ERR. The fourth line names
// the lookup file. Tests that change a value rewrite all of DROVIK.CFG, because the lines are told
// apart by position alone.
constexpr const char* kConfig = "N0BBS\r\nQUERYX\r\n \r\nHLOOKUP.YP\r\n3000\r\n1200\r\n";
constexpr const char* kLookup =
    "K1AAA       .W1BBS.#EMA.MA.USA.NOAM  { BOSTON MA 02134 } 261215\r\n"
    "K1BBB       .W1BBS.#EMA.MA.USA.NOAM  { SPRINGFIELD MA 01101 } 261215\r\n";
// The reply address is put together from two lines: the call after "<" and the text after "@:" in
// the R: line, giving W1AW@W1BBS.#EMA.MA.USA.NOAM. Both lookup records are in MA, so this search
// accepts each of them.
constexpr const char* kFirstMessage =
    "SP QUERYX < W1AW $1\r\n"
    "S MA\r\n"
    "R:261221/2301Z @:W1BBS.#EMA.MA.USA.NOAM\r\n"
    "/EX\r\n";
// Answered without the lookup file, so a run can get through this message and still fail on a
// search that follows it.
constexpr const char* kInfoMessage =
    "SP QUERYX < W1AW $3\r\n"
    "I\r\n"
    "R:261221/2301Z @:W1BBS.#EMA.MA.USA.NOAM\r\n"
    "/EX\r\n";
// Comes from K1ABC rather than W1AW, so that a look for either call in QUERYX.OUT shows which of
// two messages was answered.
constexpr const char* kSecondMessage =
    "SP QUERYX < K1ABC $2\r\n"
    "Z 01101\r\n"
    "R:261221/2302Z @:W1BBS.#EMA.MA.USA.NOAM\r\n"
    "\r\n"
    "body\r\n"
    "/EX\r\n";

using common::testing::visible;

// The bytes of `text` as a failed run leaves answered messages it could not
// copy away: blanks, with the line ends kept.
std::string blanked(std::string text) {
  for (char& c : text) {
    // One blank per byte keeps the length and the line structure, so the result can be compared
    // byte for byte with a request file that was overwritten in place.
    if (c != '\r' && c != '\n') c = ' ';
  }
  return text;
}

class RunTest : public ::testing::Test {
 protected:
  // Each call uses the same fake platform, so console output and faults set earlier are still
  // there in a second run of the same test.
  int run_drovik(std::vector<std::string> args = {}) { return run(fake_.platform, args); }

  // Writes the standard configuration too, so a test that needs another one must write DROVIK.CFG
  // after this call, not before.
  void write_bbs(const std::string& requests) {
    dir_.write("DROVIK.CFG", kConfig);
    dir_.write("HLOOKUP.YP", kLookup);
    dir_.write("QUERYX.IN", requests);
  }

  std::string error_record_line(int n) {
    const std::string log = dir_.read("ERROR.LOG");
    std::size_t start = 0;
    for (int i = 1; i < n; ++i) start = log.find("\r\n", start) + 2;
    return log.substr(start, log.find("\r\n", start) - start);
  }

  common::testing::ScratchDir dir_;
  testing::FakeRunPlatform fake_{testing::FakeRunPlatform::Files::kWithFaults};
};

TEST_F(RunTest, WithoutRequestFileEndsSilently) {
  dir_.write("DROVIK.CFG", kConfig);
  EXPECT_EQ(kExitNormal, run_drovik());
  EXPECT_TRUE(fake_.console.lines.empty());
  // The full listing also shows that no DROVIK.LOG or QUERYX.OUT was created.
  EXPECT_EQ(std::vector<std::string>{"DROVIK.CFG"}, dir_.files());
}

TEST_F(RunTest, HelpAndVersionTouchNoFile) {
  // A waiting request makes the check count: a run that went on to answer it would change the
  // directory listing.
  write_bbs(kFirstMessage);
  for (const char* arg : {"--help", "--version"}) {
    EXPECT_EQ(kExitNormal, run_drovik({arg})) << arg;
  }
  EXPECT_EQ((std::vector<std::string>{"DROVIK.CFG", "HLOOKUP.YP", "QUERYX.IN"}), dir_.files());
  // Holds because --version is the last argument tried; the banner must be the last line it
  // prints.
  EXPECT_EQ(fake_.console.lines.back(), kBanner);
}

TEST_F(RunTest, MissingConfigurationLeavesTheRequestFile) {
  dir_.write("QUERYX.IN", kFirstMessage);
  EXPECT_EQ(kExitStartupFailure, run_drovik());
  EXPECT_EQ(1, fake_.console.bells);
  EXPECT_EQ(
      std::vector<std::string>{
          "*** Drovik ERROR *** Can't find setup file, have you edited Drovik.cfg ? "},
      fake_.console.errors);
  EXPECT_EQ(std::vector<std::string>{"QUERYX.IN"}, dir_.files());
}

TEST_F(RunTest, ActivityLogThatCannotBeCreatedStopsBeforeAnswering) {
  write_bbs(kFirstMessage);
  // The third line puts the activity log in a directory that does not exist. The failure counts as
  // a start-up failure, so there is no ERROR.LOG and the request stays in QUERYX.IN instead of
  // moving to QUERYX.ERR.
  dir_.write("DROVIK.CFG", "N0BBS\r\nQUERYX\r\nNOSUCHDIR/\r\nHLOOKUP.YP\r\n3000\r\n1200\r\n");
  EXPECT_EQ(kExitStartupFailure, run_drovik());
  EXPECT_EQ((std::vector<std::string>{"DROVIK.CFG", "HLOOKUP.YP", "QUERYX.IN"}), dir_.files());
}

TEST_F(RunTest, ConfigurationWithFiveLinesIsAnExecutionError) {
  write_bbs(kFirstMessage);
  // There are six line ends here, but one line is empty, and the run is expected to reach the end
  // of the file before it has all its values.
  dir_.write("DROVIK.CFG", "N0BBS\r\nQUERYX\r\n\r\n \r\nHLOOKUP.YP\r\n3000\r\n");
  EXPECT_EQ(kExitExecutionError, run_drovik());
  // The third line of the record is empty because no activity-log line had been written yet. The
  // last file is QUERYX.IN although the configuration was at fault, since reading the
  // configuration does not change that name.
  EXPECT_EQ(
      "*** Drovik *** Execution error # 62\r\n"
      "Input past end of file\r\n"
      "\r\n"
      "Last file opened QUERYX.IN\r\n" +
          std::string(66, '-') + "\r\n",
      dir_.read("ERROR.LOG"));
  EXPECT_EQ("Execution Error # 62  Input past end of file", fake_.console.lines.back());
  // Nothing was answered: the whole request file is kept.
  EXPECT_EQ(kFirstMessage, dir_.read("QUERYX.ERR"));
  EXPECT_FALSE(dir_.exists("QUERYX.IN"));
}

TEST_F(RunTest, MemoryAbortLogsAndKeepsTheRequests) {
  write_bbs(kFirstMessage);
  fake_.memory.bytes = 9999;
  EXPECT_EQ(kExitExecutionError, run_drovik());
  const std::string log = dir_.read("DROVIK.LOG");
  // This abort is recorded in the activity log, with the same line of 66 dashes that closes an
  // error record.
  EXPECT_NE(
      std::string::npos,
      log.find("\r\n*** Drovik aborted, not enough memory available try re-booting system\r\n" +
               std::string(66, '-') + "\r\n"))
      << visible(log);
  EXPECT_EQ(kFirstMessage, dir_.read("QUERYX.ERR"));
  EXPECT_FALSE(dir_.exists("QUERYX.IN"));
  EXPECT_FALSE(dir_.exists("QUERYX.OUT"));
}

TEST_F(RunTest, CursorGoesBackWhereItWasAndBelowTheStatusRow) {
  write_bbs(kFirstMessage);
  fake_.console.start = {24, 7};
  EXPECT_EQ(kExitNormal, run_drovik());
  // Stops the test here if the cursor never moved, as back() on an empty vector is undefined.
  ASSERT_FALSE(fake_.console.cursor_moves.empty());
  // From row 24, column 7 the last move goes one row down, to 25, and keeps the column.
  EXPECT_EQ(25, fake_.console.cursor_moves.back().row);
  EXPECT_EQ(7, fake_.console.cursor_moves.back().col);
}

TEST_F(RunTest, EmptyRequestFileLeavesNoLog) {
  write_bbs("");
  EXPECT_EQ(kExitNormal, run_drovik());
  EXPECT_EQ((std::vector<std::string>{"DROVIK.CFG", "HLOOKUP.YP"}), dir_.files());
}

TEST_F(RunTest, StaleSpoolFileIsDeletedAtStartUp) {
  write_bbs(kFirstMessage);
  // K9OLD is in no other test data, so finding it in the reply could only mean that old spool
  // contents had been taken over.
  dir_.write("DAT.TMP", "K9OLD       .W9IL.#NIL.IL.USA.NOAM  { CHICAGO IL 60601 } 261215\r\n\r\n");
  EXPECT_EQ(kExitNormal, run_drovik());
  EXPECT_FALSE(dir_.exists("DAT.TMP"));
  EXPECT_EQ(std::string::npos, dir_.read("QUERYX.OUT").find("K9OLD"));
}

TEST_F(RunTest, FailureOnSecondRequestKeepsItAndLogsTheFirst) {
  // The first request needs no lookup file; the second finds none.
  write_bbs(std::string(kInfoMessage) + kSecondMessage);
  fake_.posix->remove("HLOOKUP.YP");
  EXPECT_EQ(kExitExecutionError, run_drovik());
  EXPECT_EQ("*** Drovik *** Execution error # 53", error_record_line(1));
  EXPECT_EQ("File NOT found", error_record_line(2));
  // The record repeats the log line of the request that succeeded, not of the one that failed,
  // together with its 40 trailing blanks.
  EXPECT_EQ("12-22-2026 09:05:07  W1AW@W1BBS.#EMA.MA.USA.NOAM I ** OK **" + std::string(40, ' '),
            error_record_line(3));
  EXPECT_EQ("Last file opened HLOOKUP.YP", error_record_line(4));
  EXPECT_EQ(kSecondMessage, dir_.read("QUERYX.ERR"));
  const std::string replies = dir_.read("QUERYX.OUT");
  EXPECT_EQ(0u, replies.find("SP W1AW@W1BBS.#EMA.MA.USA.NOAM < QUERYX\r\n")) << visible(replies);
  EXPECT_EQ(std::string::npos, replies.find("K1ABC"));
  EXPECT_FALSE(dir_.exists("QUERYX.IN"));
}

TEST_F(RunTest, FullDiskDuringAReplyTakesItBackAndKeepsTheRequestFile) {
  write_bbs(kFirstMessage);
  // This run only measures: the sizes of one reply and its log set the disk limit for the second
  // run. Both files are then removed so that the next run writes the same bytes again.
  ASSERT_EQ(kExitNormal, run_drovik());
  const std::string first_reply = dir_.read("QUERYX.OUT");
  const std::uint64_t log_size = dir_.read("DROVIK.LOG").size();
  fake_.posix->remove("QUERYX.OUT");
  fake_.posix->remove("DROVIK.LOG");

  // Again with a second message, the disk filling up half-way through its reply.
  dir_.write("QUERYX.IN", std::string(kFirstMessage) + kSecondMessage);
  // The first message uses up the reply and log sizes, which leaves 40 bytes, too few for the
  // second reply.
  fake_.faults.fill_disk_after(first_reply.size() + log_size + 40);
  EXPECT_EQ(kExitExecutionError, run_drovik());
  EXPECT_EQ(first_reply, dir_.read("QUERYX.OUT"));
  // With no room for a copy, nothing unanswered may be consumed, and the
  // answered message is blanked out in place so that it is not answered
  // again: a later run with room answers the second message only.
  EXPECT_FALSE(dir_.exists("QUERYX.ERR"));
  EXPECT_EQ(blanked(kFirstMessage) + kSecondMessage, dir_.read("QUERYX.IN"));
  // Lifts the limit so that the same request file can be run again. QUERYX.OUT is removed as well,
  // so that it holds the replies of this last run alone.
  fake_.faults.fill_disk_after(std::numeric_limits<std::uint64_t>::max());
  fake_.posix->remove("QUERYX.OUT");
  EXPECT_EQ(kExitNormal, run_drovik());
  const std::string replies = dir_.read("QUERYX.OUT");
  EXPECT_EQ(0u, replies.find("SP K1ABC@W1BBS.#EMA.MA.USA.NOAM < QUERYX\r\n")) << visible(replies);
  EXPECT_EQ(std::string::npos, replies.find("W1AW")) << visible(replies);
  EXPECT_FALSE(dir_.exists("QUERYX.IN"));
}

TEST_F(RunTest, FailureWhileLoggingKeepsTheMessagesAfterTheAnsweredOne) {
  write_bbs(std::string(kFirstMessage) + kSecondMessage);
  // With a log already in place, start-up gets past the refused writes, and the first one to fail
  // is the line logged after the reply.
  dir_.write("DROVIK.LOG", "SP N0BBS < QUERYX\r\nDROVIK log >12-21-2026 08:00:00\r\n\r\n");
  fake_.faults.refuse_write("DROVIK.LOG", common::kDiskFull);
  EXPECT_EQ(kExitExecutionError, run_drovik());
  // The line that could not be written does not count as the last log line, so the field stays
  // empty.
  EXPECT_EQ("", error_record_line(3));
  EXPECT_NE(std::string::npos, dir_.read("QUERYX.OUT").find("Accepted > S MA"));
  // The first message is not kept, because its reply was already complete; keeping it would get it
  // answered twice.
  EXPECT_EQ(kSecondMessage, dir_.read("QUERYX.ERR"));
}

TEST_F(RunTest, FailureAfterSpoolingLeavesNoSpoolFile) {
  write_bbs(kFirstMessage);
  dir_.write("DROVIK.CFG", "N0BBS\r\nQUERYX\r\n \r\nHLOOKUP.YP\r\n1E9\r\n0\r\n");
  std::string lookup;
  while (lookup.size() < (3u << 20)) lookup += kLookup;
  dir_.write("HLOOKUP.YP", lookup);
  // The first block is scanned and spooled; the next read breaks.
  fake_.faults.break_read("HLOOKUP.YP", 1u << 20, 57);
  EXPECT_EQ(kExitExecutionError, run_drovik());
  EXPECT_EQ("Device I/O error", error_record_line(2));
  EXPECT_FALSE(dir_.exists("DAT.TMP"));
  EXPECT_FALSE(dir_.exists("QUERYX.OUT"));
  EXPECT_EQ(kFirstMessage, dir_.read("QUERYX.ERR"));
}

TEST_F(RunTest, CopyThatCannotBeWrittenLeavesTheRequestFile) {
  write_bbs(kFirstMessage);
  // One line is too few, which makes the run fail before it answers anything.
  dir_.write("DROVIK.CFG", "N0BBS\r\n");
  fake_.faults.refuse_write("QUERYX.ERR", common::kPermissionDenied);
  EXPECT_EQ(kExitExecutionError, run_drovik());
  EXPECT_TRUE(dir_.exists("ERROR.LOG"));
  // Without a copy the request file is the only place the message survives, so it must stay,
  // unchanged.
  EXPECT_EQ(kFirstMessage, dir_.read("QUERYX.IN"));
  EXPECT_FALSE(dir_.exists("QUERYX.ERR"));
}

TEST_F(RunTest, UnexpectedFailuresGoTheWayOfAnExecutionError) {
  // Pairs an exception with the start of the record it must leave: std::bad_alloc has its own
  // number, 7, while std::length_error is reported as the internal error, 51.
  const struct {
    std::function<void()> failure;
    std::string record;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, "*** Drovik *** Execution error # 7\r\nOut of memory\r\n"},
      {[] { throw std::length_error("vector"); },
       "*** Drovik *** Execution error # 51\r\nInternal error\r\n"},
  };
  for (const auto& c : cases) {
    write_bbs(std::string(kFirstMessage) + kSecondMessage);
    // Clears what the previous case left, so that position 0 of ERROR.LOG is the start of this
    // case's record.
    for (const char* name : {"QUERYX.ERR", "ERROR.LOG"}) {
      if (dir_.exists(name)) fake_.posix->remove(name);
    }
    // The first message already needs the lookup file, so nothing is answered and both messages
    // must be kept.
    fake_.faults.throw_on_read("HLOOKUP.YP", 0, c.failure);
    EXPECT_EQ(kExitExecutionError, run_drovik());
    EXPECT_EQ(0u, dir_.read("ERROR.LOG").find(c.record)) << visible(dir_.read("ERROR.LOG"));
    EXPECT_EQ(std::string(kFirstMessage) + kSecondMessage, dir_.read("QUERYX.ERR"));
    EXPECT_FALSE(dir_.exists("QUERYX.IN"));
  }
}

// The spool file is what fills the disk in a long reply: the way out deletes
// it first, and its room takes the error record and the copy of the message.
TEST_F(RunTest, SpoolThatFillsTheDiskIsDeletedBeforeTheErrorIsRecorded) {
  std::string lookup;
  while (lookup.size() < 200000) lookup += kLookup;
  // Tries ten disk sizes, from 4,096 to 40,960 bytes, so the disk fills at different points of the
  // spooling. The lookup file has at least 200,000 bytes of matching records, more than any of
  // these sizes can take.
  for (std::uint64_t room = 4096; room <= 40960; room += 4096) {
    write_bbs(kFirstMessage);
    dir_.write("DROVIK.CFG", "N0BBS\r\nQUERYX\r\n \r\nHLOOKUP.YP\r\n1E9\r\n0\r\n");
    dir_.write("HLOOKUP.YP", lookup);
    // Each size starts without the files of the round before, so the first lines of ERROR.LOG
    // belong to this round.
    for (const char* name : {"QUERYX.ERR", "ERROR.LOG", "DROVIK.LOG"}) {
      if (dir_.exists(name)) fake_.posix->remove(name);
    }
    fake_.faults.fill_disk_after(room);
    EXPECT_EQ(kExitExecutionError, run_drovik()) << room;
    EXPECT_EQ("*** Drovik *** Execution error # 61", error_record_line(1)) << room;
    EXPECT_EQ("Last file opened DAT.TMP", error_record_line(4)) << room;
    EXPECT_EQ(kFirstMessage, dir_.read("QUERYX.ERR")) << room;
    EXPECT_FALSE(dir_.exists("DAT.TMP")) << room;
    EXPECT_FALSE(dir_.exists("QUERYX.IN")) << room;
    EXPECT_FALSE(dir_.exists("QUERYX.OUT")) << room;
  }
}

// The error record names the file the run opened last, which is not always
// the one that failed: the configuration, the size rules and the activity
// log's lines leave the name as it was.
TEST(RunErrorRecord, NamesTheFileOpenedLast) {
  using common::testing::FaultFileSystem;
  const struct {
    const char* what;
    std::function<void(common::testing::ScratchDir&, FaultFileSystem&)> fault;
    std::string last_file;
  } cases[] = {
      {"reply file refused",
       [](auto&, FaultFileSystem& faults) {
         faults.refuse_write("QUERYX.OUT", common::kPermissionDenied);
       },
       "QUERYX.OUT"},
      {"log line after the reply",
       [](common::testing::ScratchDir& dir, FaultFileSystem& faults) {
         // The log must exist beforehand; otherwise the refused write would already stop the run
         // at start-up, before any reply.
         dir.write("DROVIK.LOG", "SP N0BBS < QUERYX\r\nDROVIK log >12-21-2026 08:00:00\r\n\r\n");
         faults.refuse_write("DROVIK.LOG", common::kDiskFull);
       },
       "QUERYX.OUT"},
      {"size rules unreadable",
       [](common::testing::ScratchDir& dir, FaultFileSystem& faults) {
         dir.write("TESSEL.CFG", "W1AW 500 0\r\n");
         faults.break_read("TESSEL.CFG", 0, 57);
       },
       "QUERYX.IN"},
      {"request file kept at the end",
       [](auto&, FaultFileSystem& faults) {
         // The reply is finished by then and the run has gone back to the log, so the record names
         // DROVIK.LOG rather than the file that could not be removed.
         faults.refuse_remove("QUERYX.IN", common::kPermissionDenied);
       },
       "DROVIK.LOG"},
  };
  for (const auto& c : cases) {
    // A new directory and platform for each case keep one case's fault and files out of the next.
    common::testing::ScratchDir dir;
    testing::FakeRunPlatform fake{testing::FakeRunPlatform::Files::kWithFaults};
    dir.write("DROVIK.CFG", kConfig);
    dir.write("HLOOKUP.YP", kLookup);
    dir.write("QUERYX.IN", kFirstMessage);
    // Runs after the standard files are written, since a case may add files of its own, and before
    // the run that has to meet the fault.
    c.fault(dir, fake.faults);
    EXPECT_EQ(kExitExecutionError, run(fake.platform, {})) << c.what;
    // A missing ERROR.LOG is read as empty text, so the check below fails with the name of the
    // case.
    const std::string log = dir.exists("ERROR.LOG") ? dir.read("ERROR.LOG") : "";
    EXPECT_NE(std::string::npos, log.find("\r\nLast file opened " + c.last_file + "\r\n"))
        << c.what << ": " << visible(log);
  }
}

}  // namespace
}  // namespace drovik
