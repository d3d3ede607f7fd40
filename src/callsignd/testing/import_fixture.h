// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// What the importer tests share: the fixture files under testdata/, a
// scratch directory holding the database under test, zip archives made from
// fixture files, and a look at every station the database holds.

#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <memory>
#include <string>
#include <vector>

#include "callsignd/database.h"
#include "callsignd/import_progress.h"
#include "common/testing/scratch_dir.h"

namespace callsignd::testing {

inline std::string testdata(const std::string& name) {
  return std::string(CALLSIGND_TESTDATA) + "/" + name;
}

// Writes a zip archive at `path` holding `members` (name in the archive,
// file to take it from).
inline void make_zip(const std::string& path,
                     const std::vector<std::pair<std::string, std::string>>& members) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(nullptr, archive);
  for (const auto& [name, file] : members) {
    zip_source_t* source = zip_source_file(archive, file.c_str(), 0, -1);
    ASSERT_NE(nullptr, source);
    ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(0, zip_close(archive));
}

// Every row of the stations table, one text a row, for before-and-after
// comparisons.
inline std::vector<std::string> all_rows(Database& db, const std::string& table) {
  std::vector<std::string> rows;
  Statement select(db.handle(), "SELECT * FROM " + table + " ORDER BY rowid");
  while (select.step()) {
    std::string row;
    const int columns = select.column_count();
    for (int i = 0; i < columns; ++i) row += select.column_text(i) + "|";
    rows.push_back(row);
  }
  return rows;
}

// What an import should serve for one call sign.
struct ServedStation {
  std::string call_sign, first_name, full_name, street, city, state, postal_code, licence_class;
};

// A scratch directory with a fresh database in it.
class ImportTest : public ::testing::Test {
 protected:
  ImportTest()
      : db_(std::make_unique<Database>(dir_.path() + "/callsigns.db", Database::Mode::kCreate)) {}

  std::string scratch(const std::string& name) const { return dir_.path() + "/" + name; }
  Station station(const std::string& call_sign) {
    auto found = db_->find_station(call_sign);
    EXPECT_TRUE(found.has_value()) << call_sign;
    return found.value_or(Station{});
  }

  // Checks the station served for `expected.call_sign` field by field.
  void expect_served(const ServedStation& expected, const std::string& country) {
    const Station s = station(expected.call_sign);
    EXPECT_EQ(expected.first_name, s.first_name) << expected.call_sign;
    EXPECT_EQ(expected.full_name, s.full_name) << expected.call_sign;
    EXPECT_EQ(expected.street, s.street) << expected.call_sign;
    EXPECT_EQ(expected.city, s.city) << expected.call_sign;
    EXPECT_EQ(expected.state, s.state) << expected.call_sign;
    EXPECT_EQ(expected.postal_code, s.postal_code) << expected.call_sign;
    EXPECT_EQ(expected.licence_class, s.licence_class) << expected.call_sign;
    EXPECT_EQ(country, s.country) << expected.call_sign;
  }

  common::testing::ScratchDir dir_;
  std::unique_ptr<Database> db_;
  ImportProgress progress_{false, [](std::string_view) {}};
};

}  // namespace callsignd::testing
