// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The rows an import writes, pinned: the real callsignd imports fixture
// files into a scratch database, and every row it holds (stations, places,
// the import notes' counts) and what the import printed are dumped and
// compared byte for byte with the committed dump of the case. However the
// import is made faster, it writes the same data. UPDATE_GOLDEN=1 writes
// the dumps instead (check their diff by hand before committing).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/testing/scratch_dir.h"
#include "processes.h"

namespace {

using system_tests::base_environment;
using system_tests::read_file;
using system_tests::spawn;
using system_tests::wait_for_exit;

const std::string kCallsignd = CALLSIGND_PROGRAM;
const std::string kTestdata = CALLSIGND_TESTDATA;
const std::string kExamples = CALLSIGND_EXAMPLES;
const std::string kCases = IMPORT_ROWS_CASES;

// Every row of `sql`'s result, its columns joined by '|', one a line.
std::string dump_query(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    return {};
  }
  std::string out;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      if (i > 0) out += '|';
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
      if (text != nullptr) {
        out.append(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
      }
    }
    out += '\n';
  }
  sqlite3_finalize(statement);
  return out;
}

// The database's rows in the order they were written, which the look-ups
// of a postal code keep; the notes without their times.
std::string dump_database(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    sqlite3_close(db);
    return {};
  }
  std::string out = "[stations]\n" + dump_query(db, "SELECT * FROM stations ORDER BY rowid");
  out += "[places]\n" + dump_query(db, "SELECT * FROM places ORDER BY rowid");
  out += "[imports]\n" + dump_query(db,
                                    "SELECT source, files, records_read, records_imported "
                                    "FROM imports ORDER BY source");
  sqlite3_close(db);
  return out;
}

struct ImportRowsCase {
  std::string name;  // its dump is import_rows/NAME.dump
  // The imports, in order: the arguments after "callsignd import".
  std::vector<std::vector<std::string>> imports;
};

// Generated licences with the records that test the choice among them
// appended; the importers' fixture files of every kind; the examples.
const std::vector<ImportRowsCase> kImportRowsCases = {
    {"generated",
     {{"uls", kCases + "/generated/EN.dat", kCases + "/generated/HD.dat",
       kCases + "/generated/AM.dat", "--as-of", "2026-12-01"}}},
    {"fixture",
     {{"uls", kTestdata + "/AM.dat", kTestdata + "/EN.dat", kTestdata + "/HD.dat", "--as-of",
       "2026-12-01"},
      {"canada", kTestdata + "/amateur_delim.txt"},
      {"postal", kTestdata + "/US.txt"}}},
    {"examples",
     {{"uls", kExamples + "/callsign/EN.dat", kExamples + "/callsign/HD.dat",
       kExamples + "/callsign/AM.dat", "--as-of", "2026-12-01"},
      {"canada", kExamples + "/callsign/amateur_delim.txt"},
      {"postal", kExamples + "/callsign/US.txt"},
      // A second import over the first replaces its rows by the same ones.
      {"uls", kExamples + "/callsign/EN.dat", kExamples + "/callsign/HD.dat",
       kExamples + "/callsign/AM.dat", "--as-of", "2026-12-01"}}},
};

class ImportRowsTest : public ::testing::TestWithParam<ImportRowsCase> {};

TEST_P(ImportRowsTest, RowsAreThoseOfTheCommittedDump) {
  const ImportRowsCase& c = GetParam();
  const common::testing::ScratchDir dir;
  const std::string db = dir.path() + "/callsigns.db";
  std::string printed;
  for (std::vector<std::string> args : c.imports) {
    args.insert(args.begin(), {kCallsignd, "import"});
    args.insert(args.end(), {"--db", db});
    const pid_t pid =
        spawn(args, base_environment(), dir.path(), dir.path() + "/out", dir.path() + "/err");
    ASSERT_EQ(0, wait_for_exit(pid)) << read_file(dir.path() + "/err");
    printed += read_file(dir.path() + "/out");
  }
  const std::string dump = "[printed]\n" + printed + dump_database(db);
  const std::string expected_path = kCases + "/" + c.name + ".dump";
  const char* update = std::getenv("UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(expected_path, std::ios::binary) << dump;
    GTEST_SKIP() << "wrote " << expected_path;
  }
  const std::string expected = read_file(expected_path);
  ASSERT_FALSE(expected.empty()) << expected_path << " is missing";
  EXPECT_EQ(expected, dump);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImportRowsTest, ::testing::ValuesIn(kImportRowsCases),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
