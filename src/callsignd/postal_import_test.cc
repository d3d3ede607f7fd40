// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the gazetteer import: the county as the further place name,
// trimmed and folded, the first line of a repeated postal code, rows without
// a county, and a file of the wrong kind refused.

#include "callsignd/postal_import.h"

#include <gtest/gtest.h>

#include "callsignd/input_files.h"
#include "callsignd/testing/import_fixture.h"

namespace callsignd {
namespace {

using testing::testdata;

class PostalImportTest : public testing::ImportTest {};

TEST_F(PostalImportTest, CountyByPostalCode) {
  import_postal(*db_, {testdata("US.txt")}, progress_);
  struct Case {
    std::string code;
    std::optional<std::string> name;
  } const cases[] = {
      {"01101", "Hampden"},    {"01013", "Hampden"},  // trailing blank trimmed
      {"28470", "Brunswick"},                         // listed twice: the first line
      {"88001", "Dona Ana"},   {"12207", "Albany"},  {"09002", std::nullopt},  // no county
      {"99999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, db_->find_place_name(c.code)) << c.code;
}

TEST_F(PostalImportTest, Summary) {
  const ImportSummary summary = import_postal(*db_, {testdata("US.txt")}, progress_);
  EXPECT_EQ(9u, summary.records_read);
  EXPECT_EQ(6u, summary.imported);
  const std::map<std::string, std::uint64_t> expected = {
      {"postal code listed before", 1}, {"no county name", 1}, {"not a gazetteer row", 1}};
  EXPECT_EQ(expected, summary.skipped);
}

TEST_F(PostalImportTest, CodesThatNoRequestCanCarryAreSkipped) {
  // A request asks for printable codes only; and SQLite compares codes of
  // one length only up to a 00h, so that two such codes would be one.
  const std::string fields = "\tPlace\tMassachusetts\tMA\tHampden\t013\t\t\t42.1\t-72.6\t4\n";
  dir_.write("US.txt", std::string("US\t01008\0A", 10) + fields + std::string("US\t01008\0B", 10) +
                           fields + "US\t0100\x01" + fields + "US\t01008" + fields);
  const ImportSummary summary = import_postal(*db_, {scratch("US.txt")}, progress_);
  EXPECT_EQ(4u, summary.records_read);
  EXPECT_EQ(1u, summary.imported);
  const std::map<std::string, std::uint64_t> expected = {{"postal code not printable ASCII", 3}};
  EXPECT_EQ(expected, summary.skipped);
  EXPECT_EQ(1, db_->count(Source::kPostal));
  EXPECT_EQ("Hampden", db_->find_place_name("01008"));
}

TEST_F(PostalImportTest, SeveralFilesAndZipsReplaceTheWholeGazetteer) {
  const std::string zip = scratch("US.zip");
  testing::make_zip(zip, {{"readme.txt", testdata("EN.dat")}, {"US.txt", testdata("US.txt")}});
  import_postal(*db_, {zip, testdata("US.txt")}, progress_);
  EXPECT_EQ(6, db_->count(Source::kPostal));
  EXPECT_EQ("Hampden", db_->find_place_name("01101"));
}

TEST_F(PostalImportTest, WrongKindIsRefusedWithTheDatabaseUnchanged) {
  import_postal(*db_, {testdata("US.txt")}, progress_);
  const auto before = testing::all_rows(*db_, "places");
  const std::vector<std::vector<std::string>> refused = {
      {testdata("amateur_delim.txt")},
      {testdata("US.txt"), testdata("HD.dat")},  // the good file first changes nothing either
  };
  for (const auto& files : refused) {
    EXPECT_THROW(import_postal(*db_, files, progress_), ImportError) << files.back();
    EXPECT_EQ(before, testing::all_rows(*db_, "places")) << files.back();
  }
}

}  // namespace
}  // namespace callsignd
