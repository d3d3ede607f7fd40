// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The real callsign service under the faults of the field: an import
// killed at any moment leaves the database as it was (one transaction);
// a database file that is no database, is cut short or is locked by
// another program gets a one-line message and exit status 1; lines of
// hundreds of megabytes keep the import's memory small; files that would
// leave a source without stations, or with fewer than half, are refused
// without --force; a database its user may not write is read all the same.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Root reads and writes any file whatever its mode, so a test of a file
// its user may not write runs the program as nobody when it runs as root.
constexpr uid_t kNobody = 65534;
const std::string kSetpriv = "/usr/bin/setpriv";

bool can_run_unprivileged() { return ::geteuid() != 0 || ::access(kSetpriv.c_str(), X_OK) == 0; }

std::string unprivileged_prefix() {
  if (::geteuid() != 0) return "";
  return kSetpriv + " --reuid=" + common::format_integer(kNobody) +
         " --regid=" + common::format_integer(kNobody) + " --clear-groups ";
}

// Gives `path` (and what is below it) to the user the programs run as.
void give_to_program_user(const std::string& path) {
  if (::geteuid() != 0) return;
  ASSERT_EQ(0, ::chown(path.c_str(), kNobody, kNobody)) << path;
  if (!fs::is_directory(path)) return;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    ASSERT_EQ(0, ::chown(entry.path().c_str(), kNobody, kNobody)) << entry.path();
  }
}

// `prefix` is put before the program (a user to run as, variables).
pid_t start(std::vector<std::string> args, const std::string& prefix = "",
            const std::string& out = "out.txt", const std::string& err = "err.txt") {
  std::string command = "exec " + prefix + robustness::quoted(kCallsignd);
  for (const std::string& arg : args) command += " " + robustness::quoted(arg);
  return robustness::start_command(command + " >" + out + " 2>" + err + " </dev/null");
}

struct Finished : Result {
  long peak_kb = 0;
};

Finished finish(pid_t pid) {
  Finished result;
  const robustness::Exit exit = robustness::wait_for(pid);
  result.status = exit.status;
  result.peak_kb = exit.peak_kb;
  result.out = read_file("out.txt");
  result.err = read_file("err.txt");
  return result;
}

Finished run(std::vector<std::string> args, const std::string& prefix = "") {
  return finish(start(std::move(args), prefix));
}

Finished run_unprivileged(std::vector<std::string> args) {
  return run(std::move(args), unprivileged_prefix());
}

// A file of one long line: `start`, then "x" to `size` bytes, then LF.
void append_long_line(const std::string& name, const std::string& start, std::size_t size) {
  std::ofstream file(name, std::ios::binary | std::ios::app);
  file << start;
  const std::string block(1 << 20, 'x');
  for (std::size_t left = size - start.size(); left > 0;) {
    const std::size_t part = std::min(left, block.size());
    file.write(block.data(), static_cast<std::streamsize>(part));
    left -= part;
  }
  file << "\n";
}

void append(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::app) << bytes;
}

// A zip archive at `path` holding `name` with `bytes`.
void write_zip(const std::string& path, const std::string& name, const std::string& bytes) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(nullptr, archive);
  zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
  ASSERT_NE(nullptr, source);
  ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  ASSERT_EQ(0, zip_close(archive));
}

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

// The import of the example files of `kind`.
std::vector<std::string> examples(const std::string& kind) {
  if (kind == "uls") {
    return {"import",
            "uls",
            kExamples + "/EN.dat",
            kExamples + "/HD.dat",
            kExamples + "/AM.dat",
            "--db",
            "callsigns.db",
            "--as-of",
            "2026-12-22"};
  }
  const std::string file = kind == "canada" ? "/amateur_delim.txt" : "/US.txt";
  return {"import", kind, kExamples + file, "--db", "callsigns.db"};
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
// changes nothing; look-ups still read it.
TEST_F(ServiceFaults, ReadOnlyDatabaseRefusesAnImportAndStillServes) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "root writes a read-only file, and no setpriv";
  fs::permissions(dir_.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  give_to_program_user(dir_.path());
  const std::string bytes = read_file("callsigns.db");
  fs::permissions("callsigns.db", fs::perms::owner_read | fs::perms::group_read);
  const Result import =
      run_unprivileged({"import", "uls", kExamples + "/EN.dat", kExamples + "/HD.dat",
                        kExamples + "/AM.dat", "--db", "callsigns.db", "--force"});
  EXPECT_EQ(1, import.status);
  EXPECT_TRUE(import.err.starts_with("callsignd: ")) << import.err;
  EXPECT_EQ(bytes, read_file("callsigns.db"));
  const Result query = run_unprivileged({"query", "W1AW", "--db", "callsigns.db"});
  EXPECT_EQ(0, query.status) << query.err;
}

// A read-only database file in a folder of the same, with or without the
// log and its index beside it, as a sysop may install a fixed copy: query,
// status and serve read it and change nothing.
TEST_F(ServiceFaults, ReadOnlyDatabaseInAReadOnlyFolderIsRead) {
  if (!can_run_unprivileged()) GTEST_SKIP() << "root writes a read-only folder, and no setpriv";
  fs::permissions(dir_.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string expected = query_w1aw().out;
  ASSERT_NE(std::string::npos, expected.find("HIRAM")) << expected;
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const auto folder_read_only =
      read_only | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  struct Case {
    std::string name;
    std::vector<std::string> beside;  // files left beside the database, empty
    bool folder_writable;
  } const cases[] = {
      {"read-only file", {}, true},
      {"read-only folder", {}, false},
      {"read-only folder, a log", {"-wal"}, false},
      {"read-only folder, a log index", {"-shm"}, false},
      {"read-only folder, both", {"-wal", "-shm"}, false},
  };
  for (const Case& c : cases) {
    const std::string folder = "fixed";
    fs::create_directory(folder);
    const std::string db = folder + "/callsigns.db";
    fs::copy_file("callsigns.db", db);
    for (const std::string& suffix : c.beside) std::ofstream(db + suffix, std::ios::binary);
    fs::create_directory("run");
    give_to_program_user(folder);
    give_to_program_user("run");
    for (const auto& entry : fs::directory_iterator(folder)) fs::permissions(entry, read_only);
    if (!c.folder_writable) fs::permissions(folder, folder_read_only);
    const std::string bytes = read_file(db);

    const Result query = run_unprivileged({"query", "W1AW", "--db", db});
    EXPECT_EQ(0, query.status) << c.name << ": " << query.err;
    EXPECT_EQ(expected, query.out) << c.name;
    const Result status = run_unprivileged({"status", "--db", db});
    EXPECT_EQ(0, status.status) << c.name << ": " << status.err;
    EXPECT_NE(std::string::npos, status.out.find("9 stations served")) << c.name << status.out;
    fs::remove("serve.txt");  // the last case's, which the shell may not have emptied yet
    const pid_t serve =
        start({"serve", "--foreground", "--db", db},
              "env XDG_RUNTIME_DIR=" + dir_.path() + "/run " + unprivileged_prefix(), "/dev/null",
              "serve.txt");
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end && read_file("serve.txt").find("listening on") == std::string::npos &&
           ::kill(serve, 0) == 0 && robustness::count(read_file("serve.txt"), "\n") == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(std::string::npos, read_file("serve.txt").find("listening on"))
        << c.name << ": " << read_file("serve.txt");
    ::kill(serve, SIGTERM);
    EXPECT_EQ(0, robustness::wait_for(serve).status) << c.name;
    EXPECT_EQ(bytes, read_file(db)) << c.name;

    fs::permissions(folder, fs::perms::owner_all);
    fs::remove_all(folder);
    fs::remove_all("run");
  }
}

// Lines of 200 MB, at the start of a record and inside one: each is skipped
// and counted, the records around it imported, and the import's memory
// stays small.
TEST_F(ServiceFaults, LongLinesAreSkippedInBoundedMemory) {
  constexpr std::size_t kLong = 200u << 20;
  constexpr long kPeakLimitKb = 150 * 1024;
  const std::string canada_header =
      "callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;qual_b;qual_c;"
      "qual_d;qual_e;club_name;club_name_2;club_address;club_city;club_prov_cd;club_postal_code\n";
  const std::string canada_row = "VE9AAA;Jan;Doe;1 Main St;Ottawa;ON;K1A 0B1;A;;;;;;;;;;\n";
  const std::string postal_row =
      "US\t02134\tAllston\tMassachusetts\tMA\tSuffolk\t025\t\t\t0\t0\t4\n";
  struct Case {
    std::string name;
    std::function<void()> write;
    std::vector<std::string> import;
    std::string served;  // a call sign (or nothing for postal codes) served after
    std::string skipped;
  } const cases[] = {
      {"US licence record",
       [] {
         write_licences(1, 2);
         append_long_line("HD.dat", "HD|7|||K7X|A|HA|03/15/2021|03/15/2031|", kLong);
         append("HD.dat", "HD|3|||K3X|A|HA|03/15/2021|03/15/2031|||\n");
       },
       {"uls", "EN.dat", "HD.dat", "AM.dat", "--as-of", "2026-12-22"},
       "K1X",
       "  skipped, records longer than 4,096 bytes: 1\n"},
      {"US line inside a record",
       [] {
         write_licences(1, 2);
         append_long_line("EN.dat", "continued ", kLong);
       },
       {"uls", "EN.dat", "HD.dat", "AM.dat", "--as-of", "2026-12-22"},
       "K1X",
       "  skipped, no usable licensee record (EN): 1\n"},
      {"Canadian row",
       [&] {
         std::ofstream("amateur_delim.txt", std::ios::binary) << canada_header << canada_row;
         append_long_line("amateur_delim.txt", "VE9BBB;", kLong);
       },
       {"canada", "amateur_delim.txt"},
       "VE9AAA",
       "  skipped, records longer than 4,096 bytes: 1\n"},
      {"gazetteer row",
       [&] {
         std::ofstream("US.txt", std::ios::binary) << postal_row;
         append_long_line("US.txt", "US\t02135\t", kLong);
       },
       {"postal", "US.txt"},
       "",
       "  skipped, records longer than 4,096 bytes: 1\n"},
  };
  for (const Case& c : cases) {
    for (const char* name : {"EN.dat", "HD.dat", "AM.dat", "amateur_delim.txt", "US.txt"}) {
      fs::remove(name);
    }
    c.write();
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), c.import.begin(), c.import.end());
    args.insert(args.end(), {"--db", "long.db"});
    const Finished import = run(args);
    EXPECT_EQ(0, import.status) << c.name << ": " << import.err;
    EXPECT_LT(import.peak_kb, kPeakLimitKb) << c.name;
    EXPECT_NE(std::string::npos, import.out.find(c.skipped)) << c.name << "\n" << import.out;
    if (!c.served.empty()) {
      EXPECT_EQ(0, run({"query", c.served, "--db", "long.db"}).status) << c.name;
    }
  }
  for (const char* name : {"EN.dat", "HD.dat", "AM.dat", "amateur_delim.txt", "US.txt"}) {
    fs::remove(name);
  }
}

// Files that would leave a source with no station, or with fewer than half
// of those it serves, are damaged or not the full ones: the import and the
// update refuse them in one line and change nothing, unless --force.
TEST_F(ServiceFaults, ImportThatWouldEmptyOrHalveASourceIsRefusedWithoutForce) {
  ASSERT_EQ(0, run(examples("canada")).status);
  ASSERT_EQ(0, run(examples("postal")).status);
  const std::string canada_header =
      "callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;qual_b;qual_c;"
      "qual_d;qual_e;club_name;club_name_2;club_address;club_city;club_prov_cd;club_postal_code\n";
  struct Case {
    std::string name;
    std::function<void()> write;
    std::vector<std::string> import;
    std::string why;
  } const cases[] = {
      {"every US record malformed",
       [] {
         std::ofstream("HD.dat", std::ios::binary) << "HD|x|||?|A|HA|03/15/2021|03/15/2031|\n";
         std::ofstream("EN.dat", std::ios::binary) << "EN|x|||?|L|\n";
         std::ofstream("AM.dat", std::ios::binary) << "AM|x|||?|E|\n";
       },
       {"uls", "EN.dat", "HD.dat", "AM.dat", "--as-of", "2026-12-22"},
       "the files give no US station where 9 US stations are served now"},
      {"fewer than half of the US stations",
       [] { write_licences(1, 4); },
       {"uls", "EN.dat", "HD.dat", "AM.dat", "--as-of", "2026-12-22"},
       "the files give 4 US stations, fewer than half of the 9 served now"},
      {"a Canadian list without rows",
       [&] { std::ofstream("amateur_delim.txt", std::ios::binary) << canada_header; },
       {"canada", "amateur_delim.txt"},
       "the files give no Canadian station where 2 Canadian stations are served now"},
      {"a gazetteer without counties",
       [] {
         std::ofstream("US.txt", std::ios::binary)
             << "US\t02134\tAllston\tMA\tMA\t\t\t\t\t0\t0\t4\n";
       },
       {"postal", "US.txt"},
       "the files give no postal code where 9 postal codes are served now"},
  };
  for (const Case& c : cases) {
    c.write();
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), c.import.begin(), c.import.end());
    args.insert(args.end(), {"--db", "callsigns.db"});
    const std::string bytes = read_file("callsigns.db");
    const Result refused = run(args);
    EXPECT_EQ(1, refused.status) << c.name;
    EXPECT_EQ("callsignd: " + c.why + "; refused without --force; the database is unchanged\n",
              refused.err)
        << c.name;
    EXPECT_EQ(bytes, read_file("callsigns.db")) << c.name;
    EXPECT_EQ(0, query_w1aw().status) << c.name;

    args.push_back("--force");
    const Result forced = run(args);
    EXPECT_EQ(0, forced.status) << c.name << ": " << forced.err;
    // The examples again, for the next case.
    const Result restored = run(examples(c.import[0]));
    ASSERT_EQ(0, restored.status) << c.name << ": " << restored.err;
  }

  // A first import that gives no station leaves no database behind.
  const Result first = run({"import", "canada", "amateur_delim.txt", "--db", "new.db"});
  EXPECT_EQ(1, first.status);
  EXPECT_EQ(
      "callsignd: the files give no Canadian station; refused without --force; the database is "
      "unchanged\n",
      first.err);
  EXPECT_FALSE(fs::exists("new.db"));

  // The update imports through the same checks, and takes --force too.
  fs::create_directory("mirror");
  write_zip("mirror/amateur_delim.zip", "amateur_delim.txt", canada_header);
  const std::vector<std::string> update = {"update", "--source-dir", "mirror", "--db",
                                           "callsigns.db"};
  const Result refused = run(update);
  EXPECT_EQ(1, refused.status);
  EXPECT_NE(std::string::npos,
            refused.err.find("callsignd: update canada: the files give no Canadian station where "
                             "2 Canadian stations are served now; refused without --force; its "
                             "data are as they were\n"))
      << refused.err;
  EXPECT_EQ(0, run({"query", "VE3JKL", "--db", "callsigns.db"}).status);
  std::vector<std::string> forced_update = update;
  forced_update.push_back("--force");
  const Result forced = run(forced_update);
  EXPECT_NE(std::string::npos, forced.out.find("update canada: fetched amateur_delim.zip"))
      << forced.out << forced.err;
  EXPECT_EQ(3, run({"query", "VE3JKL", "--db", "callsigns.db"}).status);
}

}  // namespace
