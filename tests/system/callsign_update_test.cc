// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// `callsignd update` as a sysop's timer runs it: the real program against
// the test's file server on 127.0.0.1 (file_server.py, which answers
// If-None-Match and If-Modified-Since and fails on demand), over fixture
// files of the public layouts that make_fixtures.py writes for each moment
// of a week. Each test works in a scratch directory; every process started
// is bounded in time and killed by its pid at the end.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include "common/callsign_client.h"
#include "common/service_reply.h"
#include "common/testing/map_environment.h"
#include "common/testing/scripted_callsign_service.h"
#include "processes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using system_tests::contains;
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

void set_modified(const std::string& path, std::time_t moment) {
  const struct timespec times[2] = {{moment, 0}, {moment, 0}};
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

constexpr std::time_t kYear2099 = 4070908800;  // 2099-01-01 00:00 UTC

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
      // The certificate authorities are each test's own.
      const bool authorities =
          var.rfind("CURL_CA_BUNDLE=", 0) == 0 || var.rfind("SSL_CERT_", 0) == 0;
      if (var.rfind("XDG_", 0) != 0 && var.rfind("LISTEN_", 0) != 0 && !authorities) {
        env_.push_back(var);
      }
    }
    env_.push_back("XDG_RUNTIME_DIR=" + dir_.path());
    env_.push_back("XDG_CONFIG_HOME=" + path("config"));
    client_env_.set("XDG_RUNTIME_DIR", dir_.path());
    fixtures("week");
    source_ = serve_files("http", {});
  }

  // Starts a file server of the folder src, its port file, request log and
  // standard error named after `name`; its base address.
  std::string serve_files(const std::string& name, const std::vector<std::string>& options) {
    const std::string port_file = path(name + ".port");
    std::vector<std::string> args = {kPython,
                                     kScripts + "/file_server.py",
                                     path("src"),
                                     port_file,
                                     path(name == "http" ? "requests.log" : name + ".log"),
                                     "240"};
    args.insert(args.end(), options.begin(), options.end());
    start(args, name == "http" ? "server.log" : name + "-server.log");
    EXPECT_TRUE(eventually([&] { return fs::exists(port_file); }, std::chrono::seconds(20)));
    const std::string scheme = options.empty() || options[0] != "--tls" ? "http" : "https";
    return scheme + "://127.0.0.1:" + read_file(port_file) + "/";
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

  // An update from the test's server on a clock that runs twenty times as
  // fast (faketime), so that the pauses before the retries of a transient
  // failure (3 and then 6 seconds, which the unit tests check) pass in a
  // fraction of a second; curl's own time limits shrink alike, and stay far
  // above what a transfer on 127.0.0.1 takes.
  Result update_on_a_fast_clock() {
    return run_shell("faketime -f '+0 x20' " + kCallsignd + " update --db " + db_ +
                     " --source-dir " + source_);
  }

  // An update started in the background from `source`, left running. The
  // tests start it on the Sunday fixtures, whose full file holds far fewer
  // licences than the week before: --force lets it import them.
  pid_t start_update(const std::string& source, const std::string& log) {
    return start({kCallsignd, "update", "--db", db_, "--source-dir", source, "--force"}, log);
  }

  // The temporary downloads beside the database, by their names.
  std::vector<std::string> downloads() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(db_).parent_path())) {
      const std::string name = entry.path().filename().string();
      if (contains(name, ".download-")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Waits until an update's download of `name` beside the database (not
  // one of `others`) has bytes in it; its path.
  std::string download_in_progress(const std::string& name,
                                   const std::vector<std::string>& others = {}) {
    std::string found;
    eventually(
        [&] {
          for (const auto& entry : fs::directory_iterator(fs::path(db_).parent_path())) {
            const std::string file = entry.path().string();
            const std::string base = entry.path().filename().string();
            if (base.starts_with("callsigns.db.") && base.ends_with("." + name) &&
                std::find(others.begin(), others.end(), file) == others.end() &&
                fs::file_size(file) > 0) {
              found = file;
              return true;
            }
          }
          return false;
        },
        std::chrono::seconds(20));
    return found;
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
                                common::call_sign_request(call_sign), common::kCallSignReplySize)
        .value_or("");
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
// what failed, and the next update takes the new file. The transient
// failures are fetched three times, on a fast clock.
TEST_F(CallsignUpdateTest, FailedFetchLeavesTheDatabaseAsItWas) {
  ASSERT_EQ(0, update().status);
  const std::string zip_text = "PK\x03\x04 and then nothing of an archive";
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string message;
    std::size_t attempts = 1;  // the fetches of l_amat.zip
  } const cases[] = {
      {"404", [this] { fault("l_amat.zip 404\n"); }, "the server answered 404"},
      {"truncated body", [this] { fault("l_amat.zip truncated\n"); }, "transfer closed", 3},
      {"dropped connection", [this] { fault("l_amat.zip drop\n"); }, "Empty reply from server", 3},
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
    const std::string before = read_file(path("requests.log"));
    const Result result = update_on_a_fast_clock();
    const std::string requests = read_file(path("requests.log")).substr(before.size());
    EXPECT_EQ(c.attempts, count(requests, "GET /l_amat.zip ")) << c.name << "\n" << requests;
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
  EXPECT_EQ(std::string(common::kCallSignReplySize, ' '), ask_service("K9NEW"));
  EXPECT_EQ(0u, ask_service("K9AAA").find("K9AAA"));
  fixtures("monday");
  ASSERT_EQ(0, update().status);
  EXPECT_EQ(0u, ask_service("K9NEW").find("K9NEW"));
  EXPECT_EQ(std::string(common::kCallSignReplySize, ' '), ask_service("K9AAA"));
  EXPECT_EQ(0, ::kill(service, 0)) << "the same service, still running";
}

// An update stopped by SIGTERM (systemd stopping the timer's service) or
// SIGINT (Ctrl-C) in the middle of a download removes its temporary file
// and ends as the signal ends a program.
TEST_F(CallsignUpdateTest, StoppedUpdateRemovesItsTemporaryFile) {
  ASSERT_EQ(0, update().status);
  fixtures("sunday");
  fault("l_amat.zip stall\n");
  const std::vector<std::string> files = database_folder();
  const std::string database = read_file(db_);
  for (const int signal : {SIGTERM, SIGINT}) {
    const pid_t pid = start_update(source_, "stopped.log");
    ASSERT_NE("", download_in_progress("l_amat.zip")) << signal;
    ASSERT_EQ(0, ::kill(pid, signal));
    EXPECT_EQ(128 + signal, wait_for_exit(pid)) << signal;
    std::vector<std::string> left = database_folder();
    std::erase_if(left, [](const std::string& name) {
      return name.ends_with("-wal") || name.ends_with("-shm");  // SQLite's, as it left them
    });
    EXPECT_EQ(files, left) << signal << ": no temporary file is left";
    EXPECT_EQ(database, read_file(db_)) << signal;
  }
}

// What a killed update left beside the database is removed by the next
// update or import; not the file an update still running writes, nor what
// is not a download of this user's (a link, a file of another name, one
// another user owns).
TEST_F(CallsignUpdateTest, KilledUpdatesLeftoversAreRemovedByTheNextRun) {
  ASSERT_EQ(0, update().status);
  fixtures("sunday");
  fault("l_amat.zip stall\n");
  const pid_t killed = start_update(source_, "killed.log");
  const std::string left = download_in_progress("l_amat.zip");
  ASSERT_NE("", left);
  ASSERT_EQ(0, ::kill(killed, SIGKILL));
  ASSERT_EQ(128 + SIGKILL, wait_for_exit(killed));
  ASSERT_TRUE(fs::exists(left));
  const pid_t running = start_update(source_, "running.log");
  const std::string in_use = download_in_progress("l_amat.zip", {left});
  ASSERT_NE("", in_use);

  const std::string folder = fs::path(db_).parent_path();
  const std::string earlier = folder + "/callsigns.db.Ab12Cd.US.zip";  // an earlier version's
  write_file(earlier, "left by an earlier version");
  ::chmod(earlier.c_str(), 0600);
  write_file(path("victim"), "not the update's");
  const std::string link = folder + "/callsigns.db.download-AAAAAA.l_amat.zip";
  fs::create_symlink(path("victim"), link);
  const std::vector<std::string> kept = {
      folder + "/callsigns.db.backup.US.zip",            // mode 0644: the sysop's copy
      folder + "/callsigns.db.download-AAAAAA.notes",    // not a name of ours
      folder + "/other.db.download-AAAAAA.l_amat.zip"};  // another database's
  for (const std::string& file : kept) write_file(file, "the sysop's");
  ::chmod(kept[0].c_str(), 0644);
  std::string foreign;
  if (::geteuid() == 0) {
    foreign = folder + "/callsigns.db.download-BBBBBB.l_amat.zip";
    write_file(foreign, "another user's");
    ASSERT_EQ(0, ::chown(foreign.c_str(), 65534, 65534));
  }

  const Result import = run({"import", "postal", path("src/US.zip"), "--db", db_});
  ASSERT_EQ(0, import.status) << import.err;
  EXPECT_FALSE(fs::exists(left)) << "the killed update's download";
  EXPECT_FALSE(fs::exists(earlier)) << "an earlier version's leftover";
  EXPECT_TRUE(fs::exists(in_use)) << "the running update's download";
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ("not the update's", read_file(path("victim")));
  for (const std::string& file : kept) EXPECT_EQ("the sysop's", read_file(file)) << file;
  if (!foreign.empty()) {
    EXPECT_TRUE(fs::exists(foreign)) << "another user's file";
  }

  ASSERT_EQ(0, ::kill(running, SIGKILL));
  ASSERT_EQ(128 + SIGKILL, wait_for_exit(running));
  ::unlink(path("src/faults").c_str());
  const Result after = run({"update", "--db", db_, "--source-dir", source_, "--force"});
  ASSERT_EQ(0, after.status) << after.err;
  EXPECT_FALSE(fs::exists(in_use));
  std::vector<std::string> expected = {"callsigns.db.download-AAAAAA.l_amat.zip",
                                       "callsigns.db.download-AAAAAA.notes"};
  if (!foreign.empty()) expected.push_back(fs::path(foreign).filename().string());
  expected.push_back("other.db.download-AAAAAA.l_amat.zip");
  EXPECT_EQ(expected, downloads()) << "the link, the other name, the other user's, the other "
                                      "database's";
  EXPECT_TRUE(contains(query("K9FULL"), "name           FAY FULLER\n"));
}

// A source given as https follows redirections to https only: one to plain
// http fails the source, and the http server is not asked.
TEST_F(CallsignUpdateTest, HttpsSourceIsNotRedirectedToHttp) {
  ASSERT_EQ(0, run_shell(kScripts + "/make_certificates.sh " + dir_.path()).status);
  const std::string https = serve_files(
      "https", {"--tls", path("server.pem"), path("server.key"), "--faults", path("tls-faults")});
  env_.push_back("SSL_CERT_FILE=" + path("ca.pem"));
  struct Case {
    std::string name;
    std::string target;
    int status;
  } const cases[] = {
      {"to https", https, 0},
      {"to http", source_, 1},
  };
  for (const Case& c : cases) {
    ::unlink(db_.c_str());
    fs::remove_all(db_ + ".uls");
    write_file(path("tls-faults"), "l_amat.zip redirect " + c.target + "\n");
    const std::string before = read_file(path("requests.log"));
    const Result result = run({"update", "--db", db_, "--source-dir", https});
    EXPECT_EQ(c.status, result.status) << c.name << "\n" << result.err;
    const std::string plain = read_file(path("requests.log")).substr(before.size());
    EXPECT_FALSE(contains(plain, "/l_amat.zip")) << c.name << "\n" << plain;
    if (c.status == 0) {
      EXPECT_TRUE(contains(read_file(path("https.log")), "GET /l_amat.zip?redirected 200\n"));
      EXPECT_TRUE(contains(query("K9AAA"), "first name     JANE\n")) << c.name;
    } else {
      EXPECT_TRUE(contains(result.err, "callsignd: update uls: ")) << result.err;
      EXPECT_TRUE(contains(result.out, "update canada: fetched")) << result.out;
    }
  }
}

// An https mirror whose certificate a private authority signed: checked
// against the authority the settings file names (ca-file), or
// $CURL_CA_BUNDLE or $SSL_CERT_FILE; refused with none of them.
TEST_F(CallsignUpdateTest, HttpsMirrorOfAPrivateAuthority) {
  ASSERT_EQ(0, run_shell(kScripts + "/make_certificates.sh " + dir_.path()).status);
  const std::string https = serve_files("https", {"--tls", path("server.pem"), path("server.key")});
  fs::create_directories(path("config/callsign-service"));
  const std::vector<std::string> plain_env = env_;
  struct Case {
    std::string name;
    std::string settings;
    std::string variable;
    int status;
  } const cases[] = {
      {"no authority", "", "", 1},
      {"ca-file", "ca-file = " + path("ca.pem") + "\n", "", 0},
      {"CURL_CA_BUNDLE", "", "CURL_CA_BUNDLE=" + path("ca.pem"), 0},
      {"SSL_CERT_FILE", "", "SSL_CERT_FILE=" + path("ca.pem"), 0},
      {"ca-file before the variables", "ca-file = " + path("server.key") + "\n",
       "SSL_CERT_FILE=" + path("ca.pem"), 1},
  };
  for (const Case& c : cases) {
    ::unlink(db_.c_str());
    fs::remove_all(db_ + ".uls");
    write_file(path("config/callsign-service/update.conf"),
               "# the mirror\n" + c.settings + "uls = " + https +
                   "l_amat.zip\nuls-daily = " + https + "\ncanada = " + https +
                   "amateur_delim.zip\npostal = " + https + "US.zip\n");
    env_ = plain_env;
    if (!c.variable.empty()) env_.push_back(c.variable);
    const Result result = run({"update", "--db", db_});
    EXPECT_EQ(c.status, result.status) << c.name << "\n" << result.err;
    if (c.status == 0) {
      EXPECT_EQ("", result.err) << c.name;
      EXPECT_TRUE(contains(result.out, "update postal: fetched US.zip (")) << result.out;
    } else {
      EXPECT_EQ(3u, count(result.err, "; its data are as they were\n")) << c.name << result.err;
    }
  }
  // --source-dir takes the settings file's authority too.
  ::unlink(db_.c_str());
  write_file(path("config/callsign-service/update.conf"), "ca-file = " + path("ca.pem") + "\n");
  env_ = plain_env;
  const Result folder = run({"update", "--db", db_, "--source-dir", https});
  EXPECT_EQ(0, folder.status) << folder.err;
}

// A daily file the source does not have (a mirror of the full file alone,
// a day the site lacks) is no change for that day: the first update imports
// the full file, and a daily file applied before stays applied.
TEST_F(CallsignUpdateTest, MissingDailyFilesChangeNothing) {
  struct Case {
    std::string name;
    std::string faults;
    bool local;
  } const cases[] = {
      {"404", "", false},
      {"410", "l_am_sun.zip gone\nl_am_wed.zip gone\n", false},
      {"folder", "", true},
  };
  for (const Case& c : cases) {
    ::unlink(db_.c_str());
    fs::remove_all(db_ + ".uls");
    fs::remove_all(path("src"));
    fixtures("week");
    for (const std::string_view day : {"sun", "mon", "tue", "thu", "fri", "sat"}) {
      if (day != "sun" || c.faults.empty()) {
        fs::remove(path("src/l_am_" + std::string(day) + ".zip"));
      }
    }
    if (c.faults.empty()) fs::remove(path("src/l_am_wed.zip"));
    fault(c.faults);
    const std::string source = c.local ? path("src") : source_;
    const auto update_from = [&] { return run({"update", "--db", db_, "--source-dir", source}); };
    const Result first = update_from();
    EXPECT_EQ(0, first.status) << c.name << "\n" << first.err;
    EXPECT_EQ("", first.err) << c.name;
    EXPECT_TRUE(contains(first.out, "update uls: fetched l_amat.zip (")) << first.out;
    EXPECT_TRUE(contains(query("K9AAA"), "first name     JANE\n")) << c.name;

    fixtures("monday");
    ASSERT_EQ(0, update_from().status) << c.name;
    EXPECT_TRUE(contains(query("K9NEW"), "name           NORA NEWMAN\n")) << c.name;
    fs::remove(path("src/l_am_mon.zip"));
    const Result gone = update_from();
    EXPECT_EQ(0, gone.status) << c.name << "\n" << gone.err;
    EXPECT_TRUE(contains(gone.out, "update uls: unchanged\n")) << c.name << "\n" << gone.out;
    EXPECT_TRUE(contains(query("K9NEW"), "name           NORA NEWMAN\n")) << c.name;
  }
  // The full file itself missing is still a failure.
  fs::remove(path("src/l_amat.zip"));
  fs::remove_all(db_ + ".uls");
  EXPECT_EQ(1, update().status);
}

// A server whose clock has run wild (a Last-Modified of 2099) does not
// freeze the US data: the date counts as the moment of the fetch, so the
// daily files after it are applied, and is not sent back as a condition,
// so the next full file is fetched. The update runs on a clock of the
// fixtures' week (faketime).
TEST_F(CallsignUpdateTest, LastModifiedInTheFutureCountsAsNow) {
  fault("l_amat.zip noetag\n");
  set_modified(path("src/l_amat.zip"), kYear2099);
  // --force: the Sunday full file holds far fewer licences than the week's.
  const auto update_at = [&](const std::string& clock) {
    return run_shell("faketime -f '@" + clock + "' " + kCallsignd + " update --force --db " + db_ +
                     " --source-dir " + source_);
  };
  const Result first = update_at("2026-12-13 06:00:00");
  ASSERT_EQ(0, first.status) << first.err;
  EXPECT_TRUE(contains(first.out, "update uls: fetched l_amat.zip (")) << first.out;

  fixtures("monday");
  const Result monday = update_at("2026-12-14 18:00:00");
  ASSERT_EQ(0, monday.status) << monday.err;
  EXPECT_TRUE(contains(monday.out, "update uls: fetched l_am_mon.zip (")) << monday.out;
  EXPECT_TRUE(contains(query("K9NEW"), "name           NORA NEWMAN\n"));

  fixtures("sunday");
  const Result sunday = update_at("2026-12-21 00:00:00");
  ASSERT_EQ(0, sunday.status) << sunday.err;
  EXPECT_TRUE(contains(sunday.out, "update uls: fetched l_amat.zip (")) << sunday.out;
  EXPECT_TRUE(contains(query("K9FULL"), "name           FAY FULLER\n"));
}

// The kept US files are used by their SHA-256 digest, not their size: a
// forged file of the same size is not applied (the full file is fetched
// anew, and the output says so), and a kept folder that is a link or
// another user's is refused.
TEST_F(CallsignUpdateTest, KeptFilesAreCheckedByTheirDigest) {
  ASSERT_EQ(0, update().status);
  fixtures("monday");
  ASSERT_EQ(0, update().status);
  const std::string kept = db_ + ".uls";
  const std::string genuine = read_file(kept + "/l_amat.zip");
  fixtures("forged");
  ASSERT_EQ(genuine.size(), read_file(path("src/forged.zip")).size());

  // Forged in the kept folder; the kept Monday file gone, so that the
  // next update applies the daily file over the kept full file again.
  fs::copy_file(path("src/forged.zip"), kept + "/l_amat.zip", fs::copy_options::overwrite_existing);
  fs::remove(kept + "/l_am_mon.zip");
  std::string requests;
  const Result forged = update(&requests);
  ASSERT_EQ(0, forged.status) << forged.err;
  EXPECT_EQ(
      "callsignd: update uls: the kept l_amat.zip is not the file its data came from (another "
      "SHA-256 digest); it is fetched anew\n",
      forged.err);
  EXPECT_TRUE(contains(requests, "GET /l_amat.zip 200\n")) << requests;
  EXPECT_TRUE(contains(query("K9CCC"), "expires        2034-05-05\n"));
  EXPECT_TRUE(contains(query("K9NEW"), "name           NORA NEWMAN\n"));
  EXPECT_EQ(genuine, read_file(kept + "/l_amat.zip"));

  // The kept folder made a link to a folder of forged files.
  fs::rename(kept, path("planted"));
  fs::copy_file(path("src/forged.zip"), path("planted/l_amat.zip"),
                fs::copy_options::overwrite_existing);
  fs::create_directory_symlink(path("planted"), kept);
  fs::remove(path("planted/l_am_mon.zip"));
  const std::string database = read_file(db_);
  const Result linked = update();
  EXPECT_EQ(1, linked.status);
  EXPECT_TRUE(contains(linked.err, "callsignd: update uls: " + kept +
                                       " is not a folder (a link, or a file), so it is not used"))
      << linked.err;
  EXPECT_EQ(database, read_file(db_));
  EXPECT_FALSE(contains(query("K9AAA"), "EVIL"));

  if (::geteuid() == 0) {
    fs::remove(kept);
    fs::rename(path("planted"), kept);
    ASSERT_EQ(0, ::chown(kept.c_str(), 65534, 65534));
    const Result foreign = update();
    EXPECT_EQ(1, foreign.status);
    EXPECT_TRUE(contains(foreign.err, kept + " belongs to another user, so it is not used"))
        << foreign.err;
    EXPECT_EQ(database, read_file(db_));
  }
}

}  // namespace
