// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// `callsignd update` as a sysop's timer runs it: the real program against
// the test's file server on 127.0.0.1 (file_server.py, which answers
// If-None-Match and If-Modified-Since and fails on demand), over fixture
// files of the public layouts that make_fixtures.py writes for each moment
// of a week. Each test works in a scratch directory; every process started
// is bounded in time and killed by its pid at the end.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "common/callsign_client.h"
#include "common/testing/map_environment.h"
#include "common/testing/scripted_callsign_service.h"
#include "processes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using system_tests::eventually;
using system_tests::read_file;
using system_tests::spawn;
using system_tests::wait_for_exit;

const std::string kCallsignd = CALLSIGND_PROGRAM;
const std::string kPython = PYTHON_PROGRAM;
const std::string kTestdata = CALLSIGND_TESTDATA;
const std::string kScripts = UPDATE_SCRIPTS;

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The requests of a file server's log that fetched a file: "GET /NAME 200".
std::size_t files_fetched(const std::string& requests) {
  std::size_t n = 0;
  std::istringstream lines(requests);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("GET ", 0) == 0 && line.size() > 4 && line.substr(line.size() - 4) == " 200") {
      ++n;
    }
  }
  return n;
}

struct Result {
  int status;
  std::string out;
  std::string err;
};

class CallsignUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kPython.c_str(), X_OK) != 0) GTEST_SKIP() << "no python3 for the file server";
    for (char** v = environ; *v != nullptr; ++v) {
      const std::string var = *v;
      if (var.rfind("XDG_", 0) != 0 && var.rfind("LISTEN_", 0) != 0) env_.push_back(var);
    }
    env_.push_back("XDG_RUNTIME_DIR=" + dir_.path());
    env_.push_back("XDG_CONFIG_HOME=" + path("config"));
    client_env_.set("XDG_RUNTIME_DIR", dir_.path());
    fixtures("week");
    const std::string port_file = path("port");
    server_ = start({kPython, kScripts + "/file_server.py", path("src"), port_file,
                     path("requests.log"), "240"},
                    "server.log");
    ASSERT_TRUE(eventually([&] { return fs::exists(port_file); }, std::chrono::seconds(20)));
    source_ = "http://127.0.0.1:" + read_file(port_file) + "/";
  }

  void TearDown() override {
    for (const pid_t pid : started_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (HasFailure()) {
      for (const char* log : {"server.log", "serve.log", "requests.log"}) {
        std::cerr << "== " << log << "\n" << read_file(path(log));
      }
    }
  }

  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }

  // The public files of one moment of the week (make_fixtures.py's steps).
  void fixtures(const std::string& step) {
    const pid_t pid = spawn({kPython, kScripts + "/make_fixtures.py", kTestdata, path("src"), step},
                            env_, dir_.path(), path("fixtures.out"), path("fixtures.err"));
    ASSERT_EQ(0, wait_for_exit(pid)) << read_file(path("fixtures.err"));
  }

  void fault(const std::string& lines) { write_file(path("src/faults"), lines); }

  Result run(std::vector<std::string> args) {
    args.insert(args.begin(), kCallsignd);
    const int status = wait_for_exit(
        spawn(args, env_, dir_.path(), path("run.out"), path("run.err")), std::chrono::seconds(90));
    return {status, read_file(path("run.out")), read_file(path("run.err"))};
  }

  Result run_shell(const std::string& command) {
    const int status = wait_for_exit(
        spawn({"/bin/sh", "-c", command}, env_, dir_.path(), path("run.out"), path("run.err")),
        std::chrono::seconds(90));
    return {status, read_file(path("run.out")), read_file(path("run.err"))};
  }

  // An update from the test's server; `requests` gets the requests it made.
  Result update(std::string* requests = nullptr) {
    const std::string before = read_file(path("requests.log"));
    Result result = run({"update", "--db", db_, "--source-dir", source_});
    if (requests != nullptr) *requests = read_file(path("requests.log")).substr(before.size());
    return result;
  }

  std::string query(const std::string& call_sign) {
    return run({"query", call_sign, "--db", db_}).out;
  }

  pid_t start(const std::vector<std::string>& args, const std::string& log) {
    const pid_t pid = spawn(args, env_, dir_.path(), "/dev/null", path(log));
    started_.push_back(pid);
    return pid;
  }

  // What the service answers for `call_sign`, as the programs ask it.
  std::string ask_service(const std::string& call_sign) {
    const auto transport = common::make_socket_transport(client_env_);
    return common::call_service(*transport, common::kDefaultServiceId,
                                common::call_sign_request(call_sign), 600);
  }

  // The files beside the database, which a failed update must not change.
  std::vector<std::string> database_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(db_).parent_path())) {
      names.push_back(entry.path().lexically_relative(fs::path(db_).parent_path()).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  common::testing::ShortTempDir dir_;
  std::string db_ = dir_.path() + "/db/callsigns.db";
  std::string source_;
  std::vector<std::string> env_;
  common::testing::MapEnvironment client_env_{{}, ::getuid()};
  pid_t server_ = -1;
  std::vector<pid_t> started_;
};

TEST_F(CallsignUpdateTest, FirstUpdateImportsEverySourceAndTheNextFetchesNothing) {
  std::string requests;
  const Result first = update(&requests);
  ASSERT_EQ(0, first.status) << first.err;
  EXPECT_EQ("", first.err);
  EXPECT_TRUE(contains(first.out, "update uls: fetched l_amat.zip (")) << first.out;
  EXPECT_TRUE(contains(first.out, "update canada: fetched amateur_delim.zip (")) << first.out;
  EXPECT_TRUE(contains(first.out, "update postal: fetched US.zip (")) << first.out;
  // The daily files are older than the full file: looked at, not fetched.
  EXPECT_EQ(3u, files_fetched(requests)) << requests;
  EXPECT_EQ(7u, count(requests, "HEAD /l_am_")) << requests;
  EXPECT_TRUE(contains(query("K9AAA"), "first name     JANE\n"));
  EXPECT_TRUE(contains(query("VE9AAA"), "postal code    G1A1A1\n"));
  EXPECT_TRUE(contains(query("K9AAA"), "further place  Hampden\n"));
  const std::string status = run({"status", "--db", db_}).out;
  EXPECT_TRUE(contains(status, "from l_amat.zip of 2026-12-13 03:00 UTC")) << status;
  EXPECT_TRUE(contains(status, "from amateur_delim.zip of 2026-12-12 12:00 UTC")) << status;
  EXPECT_TRUE(contains(status, "from US.zip of 2026-12-01 12:00 UTC")) << status;

  const std::string database = read_file(db_);
  const Result second = update(&requests);
  ASSERT_EQ(0, second.status) << second.err;
  EXPECT_EQ("update uls: unchanged\nupdate canada: unchanged\nupdate postal: unchanged\n",
            second.out);
  EXPECT_EQ(0u, files_fetched(requests)) << requests;
  EXPECT_EQ(3u, count(requests, " 304\n")) << requests;
  EXPECT_EQ(database, read_file(db_)) << "an update that fetches nothing writes nothing";
}

TEST_F(CallsignUpdateTest, DailyFileCancelsRenewsAndMovesACallSign) {
  ASSERT_EQ(0, update().status);
  EXPECT_TRUE(contains(query("K9BBB"), "name           NORA NEWMAN\n"));
  EXPECT_TRUE(contains(run({"query", "K9CCC", "--db", db_}).out, "not in the database"))
      << "expired in the full file";
  fixtures("monday");
  std::string requests;
  const Result result = update(&requests);
  ASSERT_EQ(0, result.status) << result.err;
  EXPECT_TRUE(contains(result.out, "update uls: fetched l_am_mon.zip (")) << result.out;
  EXPECT_TRUE(contains(requests, "GET /l_amat.zip 304\n")) << requests;
  EXPECT_EQ(3, run({"query", "K9AAA", "--db", db_}).status) << "cancelled";
  EXPECT_TRUE(contains(query("K9CCC"), "expires        2034-05-05\n")) << "renewed";
  const std::string moved = query("K9NEW");
  EXPECT_TRUE(contains(moved, "name           NORA NEWMAN\n")) << moved;
  EXPECT_TRUE(contains(moved, "previous call  K9BBB\n")) << moved;
  EXPECT_TRUE(contains(query("K9BBB"), "name           MIKE MIDDLE\n"))
      << "the call sign's other licence is served once its newest moved away";
  EXPECT_TRUE(fs::exists(db_ + ".uls/l_am_mon.zip"));
  EXPECT_TRUE(contains(run({"status", "--db", db_}).out,
                       "from l_amat.zip l_am_mon.zip of 2026-12-14 12:00 UTC"));

  const Result again = update();
  ASSERT_EQ(0, again.status) << again.err;
  EXPECT_TRUE(contains(again.out, "update uls: unchanged\n")) << again.out;
}

TEST_F(CallsignUpdateTest, NewerFullFileReplacesTheDataAndItsDailyFiles) {
  ASSERT_EQ(0, update().status);
  fixtures("monday");
  ASSERT_EQ(0, update().status);
  fixtures("sunday");
  // Sunday's full file holds fewer than half of the licences served.
  const Result result = run({"update", "--db", db_, "--source-dir", source_, "--force"});
  ASSERT_EQ(0, result.status) << result.err;
  EXPECT_TRUE(contains(result.out, "update uls: fetched l_amat.zip (")) << result.out;
  EXPECT_TRUE(contains(query("K9FULL"), "name           FAY FULLER\n"));
  EXPECT_TRUE(contains(query("K9AAA"), "name           JANE DOE\n"));
  EXPECT_EQ(3, run({"query", "K9NEW", "--db", db_}).status)
      << "Monday's daily file is older than the new full file";
  EXPECT_FALSE(fs::exists(db_ + ".uls/l_am_mon.zip"));
  EXPECT_EQ(read_file(path("src/l_amat.zip")), read_file(db_ + ".uls/l_amat.zip"));
}

// Each failure of the full file's fetch, with the newer full file waiting:
// the database and the files beside it stay as they were, one line says
// what failed, and the next update takes the new file.
TEST_F(CallsignUpdateTest, FailedFetchLeavesTheDatabaseAsItWas) {
  ASSERT_EQ(0, update().status);
  const std::string zip_text = "PK\x03\x04 and then nothing of an archive";
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string message;
  } const cases[] = {
      {"404", [this] { fault("l_amat.zip 404\n"); }, "the server answered 404"},
      {"truncated body", [this] { fault("l_amat.zip truncated\n"); }, "transfer closed"},
      {"dropped connection", [this] { fault("l_amat.zip drop\n"); }, "Empty reply from server"},
      {"truncated zip",
       [this] {
         const std::string whole = read_file(path("src/l_amat.zip"));
         write_file(path("src/l_amat.zip"), whole.substr(0, whole.size() - 30));
       },
       "not a whole zip archive"},
      {"foreign file", [this, zip_text] { write_file(path("src/l_amat.zip"), zip_text); },
       "not a whole zip archive"},
  };
  for (const Case& c : cases) {
    fixtures("sunday");
    c.prepare();
    const std::string database = read_file(db_);
    const std::vector<std::string> files = database_folder();
    const Result result = update();
    EXPECT_EQ(1, result.status) << c.name;
    EXPECT_EQ(1u, count(result.err, "\n")) << c.name << "\n" << result.err;
    EXPECT_TRUE(contains(result.err, "callsignd: update uls: ")) << c.name << "\n" << result.err;
    EXPECT_TRUE(contains(result.err, c.message)) << c.name << "\n" << result.err;
    EXPECT_TRUE(contains(result.err, "; its data are as they were\n")) << c.name;
    EXPECT_TRUE(contains(result.out, "update canada: unchanged\n")) << c.name;
    EXPECT_EQ(database, read_file(db_)) << c.name;
    EXPECT_EQ(files, database_folder()) << c.name << ": no temporary file is left";
    ::unlink(path("src/faults").c_str());
  }
  fixtures("sunday");
  const Result after = run({"update", "--db", db_, "--source-dir", source_, "--force"});
  ASSERT_EQ(0, after.status) << after.err;
  EXPECT_TRUE(contains(query("K9FULL"), "name           FAY FULLER\n"));
}

// A disk that fills up under the download: the write fails (a file size
// limit stands for the full disk), and nothing is left of it.
TEST_F(CallsignUpdateTest, FullDiskLeavesTheDatabaseAsItWas) {
  ASSERT_EQ(0, update().status);
  write_file(path("src/l_amat.zip"), std::string(4 << 20, 'x'));
  const std::string database = read_file(db_);
  const std::vector<std::string> files = database_folder();
  const std::string command = "trap '' XFSZ; ulimit -f 2048; exec " + kCallsignd + " update --db " +
                              db_ + " --source-dir " + source_;
  const Result result = run_shell(command);
  EXPECT_EQ(1, result.status) << result.err;
  EXPECT_TRUE(contains(result.err, "File too large")) << result.err;
  EXPECT_EQ(database, read_file(db_));
  EXPECT_EQ(files, database_folder());
}

TEST_F(CallsignUpdateTest, RunningServiceAnswersTheNewDataWithoutARestart) {
  ASSERT_EQ(0, update().status);
  const pid_t service = start({kCallsignd, "serve", "--foreground", "--db", db_}, "serve.log");
  ASSERT_TRUE(eventually([&] { return contains(read_file(path("serve.log")), "listening on "); }));
  EXPECT_EQ(std::string(600, ' '), ask_service("K9NEW"));
  EXPECT_EQ(0u, ask_service("K9AAA").find("K9AAA"));
  fixtures("monday");
  ASSERT_EQ(0, update().status);
  EXPECT_EQ(0u, ask_service("K9NEW").find("K9NEW"));
  EXPECT_EQ(std::string(600, ' '), ask_service("K9AAA"));
  EXPECT_EQ(0, ::kill(service, 0)) << "the same service, still running";
}

}  // namespace
