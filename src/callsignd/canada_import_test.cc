// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the Canadian list import: folding of accented names, trimmed
// fields, club rows, postal codes without their blank, duplicated and short
// rows, the zip archive, and a file of the wrong kind refused.

#include "callsignd/canada_import.h"

#include <gtest/gtest.h>

#include "callsignd/input_files.h"
#include "callsignd/postal_import.h"
#include "callsignd/testing/import_fixture.h"

namespace callsignd {
namespace {

using testing::testdata;

class CanadaImportTest : public testing::ImportTest {};

TEST_F(CanadaImportTest, ServesEveryRowFoldedAndTrimmed) {
  import_canada(*db_, testdata("amateur_delim.txt"), progress_);
  // The class window holds the Canadian qualifications.
  const testing::ServedStation cases[] = {
      {"VE9AAA", "Elise", "Elise Cote", "12 rue Principale", "Quebec", "QC", "G1A1A1", "ABD"},
      {"VA9BBB", "Jean-Francois", "Jean-Francois Lefebvre", "34 boul. St-Laurent", "Montreal", "QC",
       "H2X3Y7", "E"},
      // A club: the club's name and address, no trustee's first name.
      {"VE9CCC", "", "Maple Leaf ARC Ottawa Chapter", "100 Club Rd", "Ottawa", "ON", "K1A0B1", "A"},
      // Quotes are characters like any other.
      {"VE9DDD", "Robert \"Bob\"", "Robert \"Bob\" Tremblay", "7 \"The Pines\"", "Sudbury", "ON",
       "P3A1B2", "A"},
      {"VE9EEE", "Nadia", "Nadia Nomad", "", "", "", "", "A"},
      {"VA9FFF", "Soren", "Soren Strasse", "1 AEsir Way", "Toronto", "ON", "M5V2T6", "A"},
      // A Latin-1 "é", read as Windows-1252.
      {"VE9HHH", "Renee", "Renee Byte", "9 Odd St", "Gatineau", "QC", "J8T1A1", "A"},
      {"VE9III", "Christabellaa", "Christabellaa Long", "10 Name St", "Hull", "QC", "J9A1A1", "A"},
      // A delimiter typed inside the address.
      {"VE9JJJ", "Ann", "Ann Semi", "1;2 Rue Double", "Laval", "QC", "H7B1B1", "A"},
  };
  for (const testing::ServedStation& c : cases) {
    expect_served(c, "CA");
    EXPECT_EQ("", station(c.call_sign).expires) << c.call_sign;
  }
}

TEST_F(CanadaImportTest, FirstRowOfACallSignWinsAndShortRowsAreSkipped) {
  const ImportSummary summary = import_canada(*db_, testdata("amateur_delim.txt"), progress_);
  EXPECT_EQ("Elise", station("VE9AAA").first_name);
  EXPECT_FALSE(db_->find_station("VE9GGG").has_value());
  EXPECT_EQ(11u, summary.records_read);
  EXPECT_EQ(9u, summary.imported);
  const std::map<std::string, std::uint64_t> expected = {{"call sign listed before", 1},
                                                         {"too few fields", 1}};
  EXPECT_EQ(expected, summary.skipped);
}

TEST_F(CanadaImportTest, ReadsTheDownloadedZip) {
  const std::string zip = scratch("amateur_delim.zip");
  testing::make_zip(zip, {{"readme_amat_delim.txt", testdata("US.txt")},
                          {"amateur_delim.txt", testdata("amateur_delim.txt")}});
  import_canada(*db_, zip, progress_);
  EXPECT_EQ(9, db_->count(Source::kCanada));
}

TEST_F(CanadaImportTest, WrongKindIsRefusedWithTheDatabaseUnchanged) {
  import_canada(*db_, testdata("amateur_delim.txt"), progress_);
  const auto before = testing::all_rows(*db_, "stations");
  const std::string zip = scratch("other.zip");
  testing::make_zip(zip, {{"US.txt", testdata("US.txt")}});
  for (const std::string& file : {testdata("US.txt"), testdata("EN.dat"), zip}) {
    EXPECT_THROW(import_canada(*db_, file, progress_), ImportError) << file;
    EXPECT_EQ(before, testing::all_rows(*db_, "stations")) << file;
  }
}

}  // namespace
}  // namespace callsignd
