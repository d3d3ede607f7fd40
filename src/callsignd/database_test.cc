// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the database file: a missing file or another kind of file
// refused with a clear message, look-ups through their indexes whatever the
// letter case, and an import that does not reach its commit leaving the
// earlier data.

#include "callsignd/database.h"

#include <gtest/gtest.h>

#include <fstream>

#include "callsignd/status_command.h"
#include "callsignd/testing/import_fixture.h"

namespace callsignd {
namespace {

std::string message_of(const std::string& path) {
  try {
    Database db(path, Database::Mode::kExisting);
  } catch (const DatabaseError& error) {
    return error.what();
  }
  return "";
}

Station named(const std::string& call_sign, const std::string& first_name) {
  Station s;
  s.call_sign = call_sign;
  s.first_name = first_name;
  return s;
}

class DatabaseTest : public testing::ImportTest {};

TEST_F(DatabaseTest, RefusesMissingAndForeignFiles) {
  EXPECT_NE(std::string::npos, message_of(scratch("none.db")).find("no callsign database at"));
  std::ofstream(scratch("text.db")) << "not a database at all, just some text\n";
  EXPECT_NE(std::string::npos, message_of(scratch("text.db")).find("text.db"));
  { Database other(scratch("x.db"), Database::Mode::kCreate); }
  sqlite3* foreign = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(scratch("foreign.db").c_str(), &foreign));
  sqlite3_exec(foreign, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
  sqlite3_close(foreign);
  EXPECT_NE(std::string::npos, message_of(scratch("foreign.db")).find("not a callsign database"));
  EXPECT_EQ("", message_of(scratch("x.db")));
}

TEST_F(DatabaseTest, LooksUpThroughIndexesInAnyLetterCase) {
  {
    ImportTransaction import(*db_, Source::kUls);
    import.add_station(named("K9AAA", "Jane"));
    import.commit();
  }
  EXPECT_EQ("Jane", db_->find_station("k9aaa").value_or(Station{}).first_name);
  for (const char* sql : {"SELECT * FROM stations WHERE call_sign = 'k9aaa'",
                          "SELECT * FROM places WHERE postal_code = '01101'"}) {
    Statement plan(db_->handle(), std::string("EXPLAIN QUERY PLAN ") + sql);
    std::string text;
    while (plan.step()) text += plan.column_text(3);
    EXPECT_NE(std::string::npos, text.find("USING INDEX")) << sql << ": " << text;
  }
}

TEST_F(DatabaseTest, ImportWithoutCommitLeavesTheEarlierData) {
  {
    ImportTransaction import(*db_, Source::kUls);
    import.add_station(named("K9AAA", "Jane"));
    import.commit();
  }
  {
    ImportTransaction import(*db_, Source::kUls);
    import.add_station(named("K9BBB", "Nora"));
  }
  EXPECT_TRUE(db_->find_station("K9AAA").has_value());
  EXPECT_FALSE(db_->find_station("K9BBB").has_value());
  EXPECT_EQ(1, db_->count(Source::kUls));
}

// The service reads a round of answers in one transaction: an import
// commits meanwhile all the same, and the next round sees its data.
TEST_F(DatabaseTest, AnImportCommitsDuringARoundOfAnswersAndTheNextRoundSeesIt) {
  Database served(scratch("callsigns.db"), Database::Mode::kReadOnly);
  served.begin_answers();
  EXPECT_FALSE(served.find_station("K9AAA").has_value());
  {
    ImportTransaction import(*db_, Source::kUls);
    import.add_station(named("K9AAA", "Jane"));
    import.commit();
  }
  served.end_answers();
  served.begin_answers();
  EXPECT_EQ("Jane", served.find_station("K9AAA").value_or(Station{}).first_name);
  served.end_answers();
  EXPECT_TRUE(served.find_station("K9AAA").has_value());
}

// The status reads what the last import of each source noted; a database
// from before the note was kept has none, and is told apart from one never
// imported by what it serves.
TEST_F(DatabaseTest, StatusTellsEachSourcesLastImport) {
  EXPECT_FALSE(db_->last_import(Source::kUls));
  EXPECT_EQ(
      "uls     never imported; 0 stations served\n"
      "canada  never imported; 0 stations served\n"
      "postal  never imported; 0 postal codes served\n",
      describe_sources(*db_));
  {
    ImportTransaction import(*db_, Source::kUls);
    import.add_station(named("K1ABC", "Alice"));
    import.commit();
  }
  EXPECT_NE(std::string::npos,
            describe_sources(*db_).find("uls     imported before its date was kept; 1 stations"));
  const Database::ImportRecord first{"2026-12-20 03:00 UTC", "EN.dat HD.dat AM.dat",
                                     "2026-12-19 22:10 UTC", 1500000, 1450000};
  db_->record_import(Source::kUls, first);
  db_->record_import(Source::kPostal,
                     {"2026-12-20 03:05 UTC", "US.txt", "2026-12-01 00:00 UTC", 9, 9});
  // The next import of a source replaces its note.
  Database::ImportRecord second = first;
  second.imported_at = "2026-12-27 03:00 UTC";
  db_->record_import(Source::kUls, second);
  EXPECT_EQ(
      "uls     imported 2026-12-27 03:00 UTC from EN.dat HD.dat AM.dat of 2026-12-19 22:10 UTC: "
      "1,500,000 read, 1,450,000 imported; 1 stations served\n"
      "canada  never imported; 0 stations served\n"
      "postal  imported 2026-12-20 03:05 UTC from US.txt of 2026-12-01 00:00 UTC: 9 read, 9 "
      "imported; 0 postal codes served\n",
      describe_sources(*db_));
}

}  // namespace
}  // namespace callsignd
