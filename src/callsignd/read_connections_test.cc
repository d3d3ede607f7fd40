// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the workers' connections: a file moved or copied over the path is
// read by every worker from its next round, one that cannot be read yet
// gives nothing until it can, and workers answering all the while the file
// is replaced again and again each read one whole file or the other.

#include "callsignd/read_connections.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "callsignd/testing/import_fixture.h"

namespace callsignd {
namespace {

namespace fs = std::filesystem;

class ReadConnectionsTest : public testing::ImportTest {
 protected:
  // A database at `name` holding `call_sign` with `first_name`.
  std::string make_database(const std::string& name, const std::string& call_sign,
                            const std::string& first_name) {
    const std::string path = scratch(name);
    Database db(path, Database::Mode::kCreate);
    ImportTransaction import(db, Source::kUls);
    Station s;
    s.call_sign = call_sign;
    s.first_name = first_name;
    import.add_station(s);
    import.commit();
    return path;
  }

  // The first name worker `index` serves for `call_sign` in one round.
  static std::string served(ReadConnections& connections, std::size_t index,
                            const std::string& call_sign) {
    Directory& directory = connections[index];
    directory.begin_answers();
    const std::string name = directory.find_station(call_sign).value_or(Station{}).first_name;
    directory.end_answers();
    return name;
  }
};

TEST_F(ReadConnectionsTest, EveryWorkerReadsTheFileNowAtThePath) {
  const std::string served_path = make_database("served.db", "K9AAA", "Jane");
  const std::string other = make_database("other.db", "K9BBB", "Nora");
  fs::copy_file(served_path, scratch("first.db"));
  ReadConnections connections(served_path, 3);
  ASSERT_EQ(3u, connections.size());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ("Jane", served(connections, i, "K9AAA"));

  ASSERT_EQ(0, std::rename(other.c_str(), served_path.c_str()));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ("Nora", served(connections, i, "K9BBB")) << "moved over, worker " << i;
    EXPECT_EQ("", served(connections, i, "K9AAA")) << "moved over, worker " << i;
  }

  // Bytes that are no database yet, then the whole file.
  std::ofstream(served_path, std::ios::trunc) << "half a copy";
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ("", served(connections, i, "K9BBB"));
  fs::copy_file(scratch("first.db"), served_path, fs::copy_options::overwrite_existing);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ("Jane", served(connections, i, "K9AAA"));
}

// Each worker keeps answering from its own thread while the path is moved
// between two files: every answer is one file's or the other's, and once
// the moving stops every worker reads the last.
TEST_F(ReadConnectionsTest, WorkersAnsweringWhileTheFileIsReplacedReadOneFileOrTheOther) {
  const std::string served_path = make_database("served.db", "K9AAA", "Jane");
  make_database("a.db", "K9AAA", "Jane");
  make_database("b.db", "K9AAA", "Nora");
  constexpr std::size_t kWorkers = 4;
  ReadConnections connections(served_path, kWorkers);
  std::atomic<bool> moving{true};
  std::atomic<int> wrong{0};
  std::atomic<int> rounds{0};
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&, i] {
      while (moving.load()) {
        const std::string name = served(connections, i, "K9AAA");
        if (name != "Jane" && name != "Nora") ++wrong;
        ++rounds;
      }
    });
  }
  for (int move = 0; move < 40; ++move) {
    const std::string from = scratch(move % 2 == 0 ? "b.db" : "a.db");
    fs::copy_file(from, scratch("next.db"), fs::copy_options::overwrite_existing);
    ASSERT_EQ(0, std::rename(scratch("next.db").c_str(), served_path.c_str()));
    // Each move is met by a few rounds at least.
    for (const int seen = rounds.load(); rounds.load() < seen + 8;) std::this_thread::yield();
  }
  moving = false;
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(0, wrong.load());
  for (std::size_t i = 0; i < kWorkers; ++i) EXPECT_EQ("Jane", served(connections, i, "K9AAA"));
}

}  // namespace
}  // namespace callsignd
