// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The builder in-process on a scratch directory, with keys from a script
// and faults from the fault-injecting file layer: the .BAK copy of the old
// output, and every failure ending in the error routing with its record,
// its exit status and the .TMP clean-up.

#include "corvane/builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

#include "common/dos_names.h"
#include "common/execution_error.h"
#include "common/numbers.h"
#include "common/testing/fake_platform.h"
#include "common/testing/fault_file_system.h"
#include "common/testing/map_environment.h"
#include "common/testing/scratch_dir.h"
#include "common/testing/visible_bytes.h"
#include "corvane/output_file.h"

namespace corvane {
namespace {

using common::testing::visible;

// Call signs that need no place data: no service is asked.
constexpr const char* kInput =
    "4X1ZZ.4X4BBS.ISR.MDLE\r\n"
    "XE1AA.XE1BBS.MEX.NOAM\r\n"
    "9A1AA.9A1BBS.HRV.EU\r\n";
constexpr const char* kOutput =
    "4X1ZZ       .4X4BBS.ISR.MDLE  261222\r\n"
    "9A1AA       .9A1BBS.HRV.EU  261222\r\n"
    "XE1AA       .XE1BBS.MEX.NOAM  261222\r\n";

class BuilderTest : public ::testing::Test {
 protected:
  int run_with_keys(std::string keys) {
    return run_with_faults(std::move(keys), [](auto&) {});
  }

  // Runs on a file layer that `arm` has set to fail.
  int run_with_faults(std::string keys,
                      const std::function<void(common::testing::FaultFileSystem&)>& arm) {
    common::testing::FaultFileSystem faults(*posix_);
    arm(faults);
    Platform platform{faults, console_, clock_, service_, env_, *shell_};
    console_.input = std::move(keys);
    return run_builder(platform, {});
  }

  std::string error_record() { return dir_.exists("ERROR.LOG") ? dir_.read("ERROR.LOG") : ""; }

  common::testing::ScratchDir dir_;
  std::unique_ptr<common::FileSystem> posix_ = common::make_posix_file_system();
  common::testing::FakeConsole console_;
  common::testing::FixedClock clock_;
  common::testing::AbsentService service_;
  common::testing::MapEnvironment env_;
  std::unique_ptr<common::Shell> shell_ = common::make_system_shell();
};

TEST_F(BuilderTest, OldOutputIsKeptAsBak) {
  dir_.write("HLOOKUP.KX", kInput);
  dir_.write("HLOOKUP.BAK", "an older copy\r\n");
  EXPECT_EQ(kExitNormal, run_with_keys("H"));
  EXPECT_EQ(kOutput, dir_.read("HLOOKUP.KX"));
  EXPECT_EQ(kInput, dir_.read("HLOOKUP.BAK"));
  EXPECT_EQ((std::vector<std::string>{"HL.KX", "HLOOKUP.BAK", "HLOOKUP.KX"}), dir_.files());
}

TEST(BackupName, TakesTheExtensionBak) {
  EXPECT_EQ("HLOOKUP.BAK", backup_name("HLOOKUP.KX"));
  EXPECT_EQ("NEW.BAK", backup_name("NEW"));
  EXPECT_EQ("YP.D/LIST.BAK", backup_name("YP.D/LIST.TXT"));
}

// Failures after the menu choice: the record in ERROR.LOG, exit 2, every
// .TMP file gone (the sysop's own included, as the introduction warns),
// the old lookup file as it was, no new one left, and one line on
// standard error that names the failing file.
TEST_F(BuilderTest, FailuresEndInTheErrorLog) {
  using Faults = common::testing::FaultFileSystem;
  const struct {
    const char* name;
    std::function<void(Faults&)> arm;
    int code;
    const char* file;  // as the line on standard error names it
  } cases[] = {
      {"full disk in the output",
       [](Faults& faults) { faults.refuse_write("CORVANE.NEW", common::kDiskFull); }, 61,
       " on CORVANE.NEW;"},
      {"no memory for the sorted file",
       [](Faults& faults) { faults.throw_on_read("HL.KX", 0, [] { throw std::bad_alloc(); }); }, 7,
       "error 7 (Out of memory);"},
      {"an unexpected failure",
       [](Faults& faults) {
         faults.throw_on_read("HL.KX", 0, [] { throw std::logic_error("x"); });
       },
       51, "error 51 (Internal error);"},
  };
  for (const auto& c : cases) {
    for (const std::string& name : dir_.files()) posix_->remove(name);
    dir_.write("HLOOKUP.KX", kInput);
    dir_.write("HLOOKUP.YP", "the old lookup file\r\n");
    dir_.write("MINE.TMP", "the sysop's\r\n");
    console_.errors.clear();
    EXPECT_EQ(kExitExecutionError, run_with_faults("Y", c.arm)) << c.name;
    EXPECT_EQ("the old lookup file\r\n", dir_.read("HLOOKUP.YP")) << c.name;
    EXPECT_EQ((std::vector<std::string>{"ERROR.LOG", "HL.KX", "HLOOKUP.KX", "HLOOKUP.YP"}),
              dir_.files())
        << c.name;
    ASSERT_EQ(1u, console_.errors.size()) << c.name;
    EXPECT_NE(std::string::npos, console_.errors[0].find(c.file)) << console_.errors[0];
    EXPECT_EQ("*** Corvane *** Execution error # " + common::format_integer(c.code),
              error_record().substr(0, error_record().find('\r')))
        << c.name;
    EXPECT_NE(std::string::npos, error_record().find("\r\nLast file opened File needed\r\n"))
        << c.name;
    for (const std::string& name : dir_.files()) {
      EXPECT_FALSE(common::matches_wildcard("*.TMP", name)) << c.name << ": " << name;
    }
  }
}

TEST_F(BuilderTest, EmptyNameIsABadFileName) {
  dir_.write("HLOOKUP.KX", kInput);
  EXPECT_EQ(kExitExecutionError, run_with_keys("S\n"));
  EXPECT_EQ(0u, error_record().find("*** Corvane *** Execution error # 64\r\nBad file name\r\n"))
      << visible(error_record());
}

// A disk that fills while the new HLOOKUP.KX is written: the old one is
// untouched, the new one and the work files are gone, and their room took
// the error record.
TEST_F(BuilderTest, FullDiskWhileWritingTheOutputKeepsTheOldFile) {
  std::string input;
  for (int i = 0; i < 2000; ++i) {
    input += "X" + common::format_integer(10000 + i) + ".XE1BBS.MEX.NOAM\r\n";
  }
  dir_.write("HLOOKUP.KX", input);
  ASSERT_EQ(kExitNormal, run_with_keys("Y"));
  const std::string built = dir_.read("HLOOKUP.YP");
  const std::uint64_t sorted = dir_.read("HL.KX").size();
  for (const std::string& name : dir_.files()) posix_->remove(name);

  dir_.write("HLOOKUP.KX", input);
  // Room for the batches (freed again once merged), then HL.KX and half
  // the new file.
  const std::uint64_t room = sorted + built.size() / 2;
  EXPECT_EQ(kExitExecutionError,
            run_with_faults("H", [&](auto& faults) { faults.fill_disk_after(room); }));
  EXPECT_EQ(0u, error_record().find("*** Corvane *** Execution error # 61\r\nDisk full\r\n"))
      << visible(error_record());
  EXPECT_EQ(input, dir_.read("HLOOKUP.KX"));
  EXPECT_EQ((std::vector<std::string>{"ERROR.LOG", "HL.KX", "HLOOKUP.KX"}), dir_.files());
}

// The system's shell for the first `working` commands, then a shell that
// answers `status`.
class FailingSorts final : public common::Shell {
 public:
  explicit FailingSorts(int working = 1, int status = 2) : working_(working), status_(status) {}
  int run(const std::string& command) override {
    return calls_++ < working_ ? common::make_system_shell()->run(command) : status_;
  }

 private:
  int working_;
  int status_;
  int calls_ = 0;
};

// Only a filter the shell cannot find is a missing sort filter; a test
// input that cannot be written, or a sort that ran and failed (its output
// on a full disk), is reported as the execution error it is, with the file.
TEST_F(BuilderTest, SortTestTellsAMissingFilterFromAFailedOne) {
  using Faults = common::testing::FaultFileSystem;
  const struct {
    const char* name;
    std::function<void(Faults&)> arm;
    int shell_status;
    int status;
    const char* screen;
    const char* error_line;
  } cases[] = {
      {"no room for 1A.TMP", [](Faults& faults) { faults.fill_disk_after(0); }, 0,
       kExitExecutionError, "*** Corvane ***  Execution ERROR # 61",
       "corvane: execution error 61 (Disk full) on 1A.TMP; ERROR.LOG could not be written"},
      {"sort failed", [](Faults&) {}, 2, kExitExecutionError,
       "*** Corvane ***  Execution ERROR # 57",
       "corvane: execution error 57 (Device I/O error) on 1.TMP; recorded in ERROR.LOG"},
      {"no sort", [](Faults&) {}, 127, kExitStartupReport,
       "Cant find SORT.EXE, Put it in the KX default directory ",
       "corvane: cannot run the system's sort filter (SORT.EXE)"},
  };
  for (const auto& c : cases) {
    for (const std::string& name : dir_.files()) posix_->remove(name);
    dir_.write("HLOOKUP.KX", kInput);
    console_.lines.clear();
    console_.errors.clear();
    common::testing::FaultFileSystem faults(*posix_);
    c.arm(faults);
    FailingSorts sorts(0, c.shell_status);
    Platform platform{faults, console_, clock_, service_, env_, sorts};
    console_.input = "Y";
    EXPECT_EQ(c.status, run_builder(platform, {})) << c.name;
    EXPECT_NE(console_.lines.end(),
              std::find(console_.lines.begin(), console_.lines.end(), std::string(c.screen)))
        << c.name;
    ASSERT_EQ(1u, console_.errors.size()) << c.name;
    EXPECT_TRUE(console_.errors[0].starts_with(c.error_line)) << console_.errors[0];
    EXPECT_EQ(kInput, dir_.read("HLOOKUP.KX")) << c.name;
  }
}

// A batch the filter did not sort must not pass as an empty lookup file.
TEST_F(BuilderTest, SortThatFailsOnABatchIsAnExecutionError) {
  dir_.write("HLOOKUP.KX", kInput);
  FailingSorts sorts;
  Platform platform{*posix_, console_, clock_, service_, env_, sorts};
  console_.input = "Y";
  EXPECT_EQ(kExitExecutionError, run_builder(platform, {}));
  EXPECT_EQ(0u, error_record().find("*** Corvane *** Execution error # 57\r\n"))
      << visible(error_record());
  EXPECT_EQ((std::vector<std::string>{"ERROR.LOG", "HLOOKUP.KX"}), dir_.files());
}

}  // namespace
}  // namespace corvane
