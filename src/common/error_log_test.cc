// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// ERROR.LOG: the exact bytes of one record, the text table, and appending a
// record after those of earlier runs, whole or not at all.

#include "common/error_log.h"

#include <gtest/gtest.h>

#include <string>

#include "common/execution_error.h"
#include "common/testing/fault_file_system.h"
#include "common/testing/scratch_dir.h"

namespace common {
namespace {

// Checks the record's bytes and the text table through the two functions that only build strings,
// then appends to a real ERROR.LOG. Both append tests put an earlier record in a scratch directory
// first, so they show that old content survives a successful write as well as a failing one. The
// rule is spelled out here again, apart from the code that draws it.
const std::string kRule(66, '-');

TEST(ErrorLog, RecordLayout) {
  EXPECT_EQ(format_error_record("Drovik", 62, "", "QUERYX.IN"),
            "*** Drovik *** Execution error # 62\r\n"
            "Input past end of file\r\n"
            "\r\n"
            "Last file opened QUERYX.IN\r\n" +
                kRule + "\r\n");
  const std::string log_line =
      "12-22-2026 09:05:07 N0CALL@N0BOARD S MA ** OK **" + std::string(40, ' ');
  EXPECT_EQ(
      format_error_record("Drovik", 61, log_line, ""),
      "*** Drovik *** Execution error # 61\r\nDisk full\r\n" + log_line + "\r\n" + kRule + "\r\n");
  // Code 15 has no text and the log line is empty, so two empty lines stand between the header and
  // the file line.
  EXPECT_EQ(format_error_record("Corvane", 15, "", "File needed"),
            "*** Corvane *** Execution error # 15\r\n\r\n\r\nLast file opened File needed\r\n" +
                kRule + "\r\n");
}

TEST(ErrorLog, TextTableHasItsEntriesAndGaps) {
  int with_text = 0;
  // The range reaches past both ends of the table. Each code counts once, so a row that repeats a
  // code or has an empty text would bring the total below 63.
  for (int code = -1; code < 300; ++code) {
    if (!error_text(code).empty()) ++with_text;
  }
  EXPECT_EQ(with_text, 63);
  EXPECT_EQ(error_text(1), "NEXT without FOR");
  EXPECT_EQ(error_text(53), "File NOT found");
  EXPECT_EQ(error_text(75), "Path/File access error");
  EXPECT_EQ(error_text(88), "Database needs repair");
  for (const int gap : {0, 15, 21, 28, 60, 65, 66, 77, 89}) EXPECT_EQ(error_text(gap), "") << gap;
}

TEST(ErrorLog, RecordIsAppendedAfterEarlierOnes) {
  testing::ScratchDir scratch;
  const auto files = make_posix_file_system();
  scratch.write("ERROR.LOG", "earlier record\r\n");
  const std::string record = format_error_record("Drovik", 53, "", "DROVIK.CFG");
  append_error_record(*files, record);
  EXPECT_EQ(scratch.read("ERROR.LOG"), "earlier record\r\n" + record);
}

TEST(ErrorLog, FullDiskLeavesLogAsItWas) {
  testing::ScratchDir scratch;
  const auto posix = make_posix_file_system();
  testing::FaultFileSystem files(*posix);
  scratch.write("ERROR.LOG", "earlier record\r\n");
  // Ten bytes are fewer than the rule alone needs, so the append must fail. The earlier record was
  // written through the scratch directory and uses none of them.
  files.fill_disk_after(10);
  try {
    append_error_record(files, format_error_record("Drovik", 62, "", ""));
    FAIL() << "wrote past a full disk";
  } catch (const ExecutionError& e) {
    EXPECT_EQ(e.code(), kDiskFull);
  }
  EXPECT_EQ(scratch.read("ERROR.LOG"), "earlier record\r\n");
}

}  // namespace
}  // namespace common
