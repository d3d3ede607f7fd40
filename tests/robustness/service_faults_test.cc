// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The real callsign service under the faults of the field: an import
// killed at any moment leaves the database as it was (one transaction);
// a database file that is no database, is cut short or is locked by
// another program gets a one-line message and exit status 1.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/numbers.h"
#include "common/testing/scratch_dir.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kCallsignd = CALLSIGND_PROGRAM;
const std::string kExamples = EXAMPLES_DIR;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

using robustness::read_file;

pid_t start(std::vector<std::string> args) {
  std::string command = "exec " + robustness::quoted(kCallsignd);
  for (const std::string& arg : args) command += " " + robustness::quoted(arg);
  return robustness::start_command(command + " >out.txt 2>err.txt </dev/null");
}

Result finish(pid_t pid) {
  Result result;
  result.status = robustness::wait_for(pid).status;
  result.out = read_file("out.txt");
  result.err = read_file("err.txt");
  return result;
}

Result run(std::vector<std::string> args) { return finish(start(std::move(args))); }

// `count` US licences in the public layouts, numbered from `first`.
void write_licences(int first, int count) {
  std::ofstream en("EN.dat", std::ios::binary), hd("HD.dat", std::ios::binary),
      am("AM.dat", std::ios::binary);
  for (int i = first; i < first + count; ++i) {
    const std::string id = common::format_integer(i);
    const std::string call = "K" + common::format_integer(i) + "X";
    en << "EN|" << id << "|||" << call << "|L|L" << id
       << "|Doe, Jan|Jan||Doe|||||1 Main St|Boston|MA|02134|||000|" << id << "|I||||||\n";
    hd << "HD|" << id << "|||" << call
       << "|A|HA|03/15/2021|03/15/2031||||||||||||||||||||||||||||||||||||||||||||||||||\n";
    am << "AM|" << id << "|||" << call << "|E|D|1||||||||||\n";
  }
}

class ServiceFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, run({"import", "uls", kExamples + "/EN.dat", kExamples + "/HD.dat",
                      kExamples + "/AM.dat", "--db", "callsigns.db", "--as-of", "2026-12-22"})
                     .status);
  }

  // The service's answer for W1AW from the database, or its failure.
  Result query_w1aw(const std::string& db = "callsigns.db") {
    return run({"query", "W1AW", "--db", db});
  }

  common::testing::ScratchDir dir_;
};

TEST_F(ServiceFaults, ImportKilledAtAnyMomentLeavesTheDatabaseAsItWas) {
  const std::string before = query_w1aw().out;
  ASSERT_NE(std::string::npos, before.find("HIRAM"));
  write_licences(1000000, 60000);
  const Clock::time_point start_time = Clock::now();
  {
    // A whole import on a copy, for its time.
    fs::copy_file("callsigns.db", "copy.db");
    ASSERT_EQ(0, run({"import", "uls", "EN.dat", "HD.dat", "AM.dat", "--db", "copy.db", "--as-of",
                      "2026-12-22"})
                     .status);
  }
  const auto clean_import = Clock::now() - start_time;
  std::mt19937 rng(5);
  for (int trial = 0; trial < 8; ++trial) {
    const pid_t pid = start({"import", "uls", "EN.dat", "HD.dat", "AM.dat", "--db", "callsigns.db",
                             "--as-of", "2026-12-22"});
    std::this_thread::sleep_for(
        std::chrono::duration_cast<std::chrono::microseconds>(clean_import) *
        std::uniform_int_distribution<int>(5, 90)(rng) / 100);
    ::kill(pid, SIGKILL);
    finish(pid);
    // As it was (the old licences, none of the new), or, when the kill came
    // after the commit, all of the new and none of the old.
    const Result after = query_w1aw();
    const bool old_data = after.status == 0;
    EXPECT_EQ(old_data ? before : "W1AW: not in the database\n", after.out) << "trial " << trial;
    for (const char* call : {"K1000000X", "K1059999X"}) {
      EXPECT_EQ(old_data ? 3 : 0, run({"query", call, "--db", "callsigns.db"}).status)
          << "trial " << trial << " " << call;
    }
    if (!old_data) {
      // Back to the few example licences: --force, as they are fewer.
      ASSERT_EQ(0, run({"import", "uls", kExamples + "/EN.dat", kExamples + "/HD.dat",
                        kExamples + "/AM.dat", "--db", "callsigns.db", "--as-of", "2026-12-22",
                        "--force"})
                       .status);
    }
  }
}

TEST_F(ServiceFaults, DamagedOrLockedDatabaseGetsAMessageAndStatusOne) {
  std::ofstream("foreign.db", std::ios::binary)
      << "garbage, no database at all" << std::string(200, 'x');
  fs::copy_file("callsigns.db", "cut.db");
  fs::resize_file("cut.db", 2000);
  for (const char* db : {"foreign.db", "cut.db"}) {
    const std::string bytes = read_file(db);
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"query", "W1AW", "--db", db},
          std::vector<std::string>{"import", "uls", kExamples + "/EN.dat", kExamples + "/HD.dat",
                                   kExamples + "/AM.dat", "--db", db},
          std::vector<std::string>{"serve", "--foreground", "--db", db}}) {
      const Result result = run(command);
      EXPECT_EQ(1, result.status) << db << " " << command[0];
      EXPECT_TRUE(result.err.starts_with("callsignd: ")) << db << " " << command[0];
      EXPECT_EQ(1, std::count(result.err.begin(), result.err.end(), '\n')) << result.err;
      EXPECT_EQ(bytes, read_file(db)) << db << " " << command[0] << ": changed";
    }
  }

  // Another program writing to the database: the import gives up with a
  // message, the readers still read.
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open("callsigns.db", &other));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr));
  const Result locked = run({"import", "uls", kExamples + "/EN.dat", kExamples + "/HD.dat",
                             kExamples + "/AM.dat", "--db", "callsigns.db"});
  EXPECT_EQ(1, locked.status);
  EXPECT_NE(std::string::npos, locked.err.find("locked")) << locked.err;
  EXPECT_EQ(0, query_w1aw().status);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

// A database the service's user may not write: the import says so and
// changes nothing; look-ups still read it. Root may write anything.
TEST_F(ServiceFaults, ReadOnlyDatabaseRefusesAnImportAndStillServes) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes a read-only file";
  const std::string bytes = read_file("callsigns.db");
  fs::permissions("callsigns.db", fs::perms::owner_read | fs::perms::group_read);
  const Result import = run({"import", "uls", kExamples + "/EN.dat", kExamples + "/HD.dat",
                             kExamples + "/AM.dat", "--db", "callsigns.db"});
  EXPECT_EQ(1, import.status);
  EXPECT_TRUE(import.err.starts_with("callsignd: ")) << import.err;
  EXPECT_EQ(bytes, read_file("callsigns.db"));
  EXPECT_EQ(0, query_w1aw().status) << query_w1aw().err;
}

}  // namespace
