// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the US licence import on the fixture files: the choice of the
// served licence, every quirk of the fixtures, the zip archive, the summary,
// and files of the wrong kind refused with the database unchanged.

#include "callsignd/uls_import.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "callsignd/canada_import.h"
#include "callsignd/dates.h"
#include "callsignd/input_files.h"
#include "callsignd/testing/import_fixture.h"

namespace callsignd {
namespace {

using testing::testdata;

const Day kAsOf = 20250101;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class UlsImportTest : public testing::ImportTest {
 protected:
  ImportSummary import_fixture(Day as_of = kAsOf) {
    return import_uls(*db_, {testdata("EN.dat"), testdata("HD.dat"), testdata("AM.dat")}, as_of,
                      progress_);
  }
};

TEST_F(UlsImportTest, ServesEachCallSignFromItsChosenLicence) {
  import_fixture();
  const testing::ServedStation cases[] = {
      {"K9AAA", "Jane", "Jane A Doe", "123 Main St", "Springfield", "MA", "01101", "E"},
      // Reissued: the active licence with the latest grant wins over an
      // expired one and an older active one.
      {"K9BBB", "Nora", "Nora Newman", "2 New Rd", "Worcester", "MA", "01608", "G"},
      // Same grant day: the highest identifier wins.
      {"K9KKK", "Hal", "Hal Higher", "21 Tie St", "Palmer", "MA", "01069", "E"},
      // A club: no first name, the entity name, a PO box, ZIP+4 with a dash.
      {"W9EEE", "", "Springfield Amateur Radio Club", "PO Box 77", "Springfield", "MA", "01103",
       ""},
      // A line break inside the street: one record on two lines.
      {"N9FFF", "Bea", "Bea Break", "8 Broken Line Rd", "Easthampton", "MA", "01027", "T"},
      // Two stray delimiters inside the entity name.
      {"N9GGG", "Raymond", "Raymond P Cooper", "9 Pipe Ln", "Chicopee", "MA", "01013", "A"},
      {"KD9HHH", "Betty", "Betty Box", "PO Box 428", "Holyoke", "MA", "01040", "T"},
      {"W9III", "Bartholomewson", "Bartholomewson Al", "11 Long Rd", "Westfield", "MA", "01085",
       "E"},
      {"AA9JJ", "MARY ANN", "MARY ANN SMITH", "12 Elm St", "Agawam", "MA", "01001", "G"},
      {"N9LLL", "Jose", "Jose Garcia", "22 Plaza", "Springfield", "MA", "01104", "T"},
      // A field that is not UTF-8 is read as Windows-1252 (a Latin-1 "é").
      {"N9MMM", "Rene", "Rene Latin", "23 Byte St", "Springfield", "MA", "01105", "T"},
      // The licensee's row, not the contact's.
      {"N9NNN", "Lana", "Lana Licensee", "24 Main St", "Amherst", "MA", "01002", "G"},
  };
  for (const testing::ServedStation& c : cases) expect_served(c, "US");
  EXPECT_EQ("KC9OLD", station("K9BBB").previous_call_sign);
  EXPECT_EQ("2032-06-10", station("K9BBB").expires);
}

TEST_F(UlsImportTest, LicencesNotServed) {
  import_fixture();
  // Expired by date, canceled, no expiry day, no EN row, a malformed
  // identifier, and an EN row without any licence.
  for (const char* call_sign : {"K9CCC", "K9DDD", "K9PPP", "N9OOO", "K9QQQ", "N9ZZZ"}) {
    EXPECT_FALSE(db_->find_station(call_sign).has_value()) << call_sign;
  }
}

TEST_F(UlsImportTest, ExpiryIsComparedWithTheImportDay) {
  import_fixture(20240505);  // K9CCC expires that very day: still served
  EXPECT_TRUE(db_->find_station("K9CCC").has_value());
  import_fixture(20240506);
  EXPECT_FALSE(db_->find_station("K9CCC").has_value());
}

TEST_F(UlsImportTest, LookUpIgnoresLetterCase) {
  import_fixture();
  EXPECT_EQ("K9AAA", station("k9aaa").call_sign);
}

TEST_F(UlsImportTest, SummaryCountsEveryLicenceOnce) {
  const ImportSummary summary = import_fixture();
  EXPECT_EQ(20u, summary.records_read);
  EXPECT_EQ(12u, summary.imported);
  const std::map<std::string, std::uint64_t> expected_skips = {
      {"licence not active", 2},
      {"licence expired", 1},
      {"no expiry date", 1},
      {"malformed licence records", 1},
      {"older licence of the same call sign", 2},
      {"no usable licensee record (EN)", 1},
  };
  EXPECT_EQ(expected_skips, summary.skipped);
  EXPECT_EQ(summary.records_read, summary.imported + summary.skipped_total());
  EXPECT_EQ(1u, summary.repaired.at("line breaks inside a record joined"));
  EXPECT_EQ(1u, summary.repaired.at("extra delimiters inside a name or address rejoined"));
  const std::string text = format_summary("uls", summary);
  EXPECT_NE(std::string::npos, text.find("20 records read, 12 imported, 8 skipped"));
  EXPECT_NE(std::string::npos, text.find("skipped, licence expired: 1"));
}

// Licences at the edges of what a licence is held in: identifiers from 1
// to nine digits, side by side and far apart; call signs of 3 and of 10
// characters; days from year 0 to 9999, a grant day missing, grant days a
// year's end and a month's end apart. Each call sign is served from the
// licence marked so.
TEST_F(UlsImportTest, LicencesAtTheEdgesAreChosenAndFoundAsAnyOther) {
  struct Licence {
    const char* id;
    const char* call_sign;
    const char* granted;
    const char* expires;
    bool served;
  };
  const Licence licences[] = {
      {"1", "K1A", "01/01/2020", "01/01/2030", true},
      {"2", "K1B", "01/01/2020", "12/31/9999", true},
      {"1023", "K1C", "01/01/2020", "01/01/2030", true},
      {"1024", "K1D", "01/01/2020", "01/01/2030", true},
      {"1048575", "K1E", "01/01/2020", "01/01/2030", true},
      {"1048576", "K1F", "01/01/2020", "01/01/2030", true},
      {"999999998", "W9ZZZZZZZZ", "01/01/2020", "01/01/2030", true},
      {"999999999", "K1G", "01/01/2020", "01/01/2030", true},
      // The later grant wins, over a higher identifier: across a year's end,
      // and a day apart where a month ends.
      {"5000", "K2DAY", "01/01/2100", "01/01/2110", true},
      {"5001", "K2DAY", "12/31/2099", "12/31/2109", false},
      {"5100", "K2END", "02/01/2102", "02/01/2112", true},
      {"5101", "K2END", "01/31/2102", "01/31/2112", false},
      // A grant day is better than none, even from the year 0, over a
      // higher identifier.
      {"6000", "K3OLD", "01/01/0000", "01/01/2030", true},
      {"6001", "K3OLD", "", "01/01/2030", false},
      // The same licence twice: the first read is served.
      {"7000", "K4TWO", "05/05/2020", "05/05/2030", true},
      {"7000", "K4TWO", "05/05/2020", "06/06/2031", false},
  };
  std::string hd, am, en;
  for (const Licence& l : licences) {
    const std::string id = l.id, call = l.call_sign;
    hd += "HD|" + id + "|||" + call + "|A|HA|" + l.granted + "|" + l.expires + "|\n";
    am += "AM|" + id + "|||" + call + "|E|D|1||||||||PREV" + id + "||\n";
    en += "EN|" + id + "|||" + call + "|L|L0|Name " + id + "|First||Name" + id +
          "|||||1 Main St|Troy|NY|12180|||000|0|I||||||\n";
  }
  for (const auto& [name, text] : {std::pair{"HD.dat", hd}, {"AM.dat", am}, {"EN.dat", en}}) {
    std::ofstream(scratch(name), std::ios::binary) << text;
  }
  const ImportSummary summary =
      import_uls(*db_, {scratch("EN.dat"), scratch("HD.dat"), scratch("AM.dat")}, kAsOf, progress_);
  for (const Licence& l : licences) {
    if (!l.served) continue;
    const Station s = station(l.call_sign);
    EXPECT_EQ(std::string("First Name") + l.id, s.full_name) << l.call_sign;
    EXPECT_EQ(std::string("PREV") + l.id, s.previous_call_sign) << l.call_sign;
  }
  EXPECT_EQ("9999-12-31", station("K1B").expires);
  EXPECT_EQ("2110-01-01", station("K2DAY").expires);
  EXPECT_EQ("2030-05-05", station("K4TWO").expires);
  EXPECT_EQ(12u, summary.imported);
}

TEST_F(UlsImportTest, FilesInAnyOrderOrInTheirZip) {
  import_uls(*db_, {testdata("AM.dat"), testdata("EN.dat"), testdata("HD.dat")}, kAsOf, progress_);
  const auto from_files = testing::all_rows(*db_, "stations");
  const std::string zip = scratch("l_amat.zip");
  testing::make_zip(zip, {{"EN.dat", testdata("EN.dat")},
                          {"HD.dat", testdata("HD.dat")},
                          {"AM.dat", testdata("AM.dat")},
                          {"CO.dat", testdata("AM.dat")},
                          {"counts", testdata("US.txt")}});
  import_uls(*db_, {zip}, kAsOf, progress_);
  EXPECT_EQ(from_files, testing::all_rows(*db_, "stations"));
  EXPECT_EQ(12, db_->count(Source::kUls));
}

TEST_F(UlsImportTest, ReimportReplacesOnlyItsOwnSource) {
  import_canada(*db_, testdata("amateur_delim.txt"), progress_);
  import_fixture();
  // Only the licences expiring after that day are left: 4 of 12, fewer than
  // half, so the import is refused unless shrinking is allowed (--force).
  EXPECT_THROW(import_fixture(20320701), ImportRefused);
  EXPECT_EQ(12, db_->count(Source::kUls));
  db_->allow_shrinking(true);
  import_fixture(20320701);
  EXPECT_EQ(4, db_->count(Source::kUls));
  EXPECT_FALSE(db_->find_station("K9AAA").has_value());
  EXPECT_TRUE(db_->find_station("K9KKK").has_value());
  EXPECT_EQ(9, db_->count(Source::kCanada));
}

TEST_F(UlsImportTest, WrongFilesAreRefusedWithTheDatabaseUnchanged) {
  import_fixture();
  const auto before = testing::all_rows(*db_, "stations");
  const std::string zip_without_am = scratch("partial.zip");
  testing::make_zip(zip_without_am,
                    {{"EN.dat", testdata("EN.dat")}, {"HD.dat", testdata("HD.dat")}});
  const std::string swapped = scratch("swapped.zip");
  testing::make_zip(swapped, {{"EN.dat", testdata("HD.dat")},
                              {"HD.dat", testdata("EN.dat")},
                              {"AM.dat", testdata("AM.dat")}});
  const std::vector<std::vector<std::string>> refused = {
      {testdata("US.txt")},
      {testdata("amateur_delim.txt"), testdata("HD.dat"), testdata("AM.dat")},
      {testdata("EN.dat"), testdata("HD.dat")},
      {testdata("EN.dat"), testdata("EN.dat"), testdata("HD.dat"), testdata("AM.dat")},
      {zip_without_am},
      {swapped},
      {scratch("missing.dat")},
  };
  for (const auto& files : refused) {
    EXPECT_THROW(import_uls(*db_, files, kAsOf, progress_), ImportError) << files[0];
    EXPECT_EQ(before, testing::all_rows(*db_, "stations")) << files[0];
  }
}

// An archive whose EN.dat breaks half-way (its last bytes damaged, which
// the archive's check finds once they are read): the stations before the
// damage have been written by then, and the import still leaves the
// database as it was, whichever of its threads met the failure.
TEST_F(UlsImportTest, AFileThatBreaksHalfWayLeavesTheDatabaseAsItWas) {
  import_fixture();
  const auto before = testing::all_rows(*db_, "stations");
  std::string en = read_all(testdata("EN.dat"));
  for (int i = 0; i < 40000; ++i) {
    en += "EN|" + std::to_string(3000000 + i) +
          "|||K0FILL|L|L0|Filler, Fred|Fred||Filler|||||1 Long Rd|Troy|NY|12180|||000|0|I|||||" +
          std::to_string(i) + "\n";
  }
  std::ofstream(scratch("EN.dat"), std::ios::binary) << en;
  const std::string zip = scratch("broken.zip");
  testing::make_zip(zip, {{"HD.dat", testdata("HD.dat")},
                          {"AM.dat", testdata("AM.dat")},
                          {"EN.dat", scratch("EN.dat")}});
  std::string bytes = read_all(zip);
  const std::size_t directory = bytes.find("PK\x01\x02");
  ASSERT_NE(std::string::npos, directory);
  for (std::size_t at = directory - 40; at < directory - 8; ++at) bytes[at] ^= 0x5A;
  std::ofstream(zip, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_THROW(import_uls(*db_, {zip}, kAsOf, progress_), ImportError);
  EXPECT_EQ(before, testing::all_rows(*db_, "stations"));
}

}  // namespace
}  // namespace callsignd

namespace callsignd {
namespace {

// The full file with daily change files over it: cancelled, renewed, moved
// to a new call sign, and a later change file over an earlier one.
class UlsChangesTest : public testing::ImportTest {
 protected:
  UlsChangesTest() {
    make("full.zip", testing::testdata("HD.dat"), testing::testdata("AM.dat"),
         testing::testdata("EN.dat"));
  }

  void make(const std::string& zip, const std::string& hd, const std::string& am,
            const std::string& en) {
    testing::make_zip(scratch(zip), {{"HD.dat", hd}, {"AM.dat", am}, {"EN.dat", en}});
  }

  std::string file(const std::string& name, const std::string& bytes) {
    std::ofstream(scratch(name), std::ios::binary | std::ios::trunc) << bytes;
    return scratch(name);
  }
};

TEST_F(UlsChangesTest, RowsOfAnIdentifierComeFromTheNewestFileThatHasThem) {
  const std::string empty = file("empty.dat", "");
  // Monday: K9AAA cancelled; K9CCC (expired) renewed; the licence of Nora
  // Newman moves from K9BBB to K9NEW.
  make("mon.zip",
       file("mon_hd.dat",
            "HD|1000001|||K9AAA|C|HA|01/15/2020|01/15/2030|\r\n"
            "HD|1000005|||K9CCC|A|HA|05/05/2024|05/05/2034|\r\n"
            "HD|1000003|||K9NEW|A|HA|12/14/2026|12/14/2036|\r\n"),
       file("mon_am.dat", "AM|1000003|||K9NEW|E|D|1||||||||K9BBB||\r\n"),
       file("mon_en.dat",
            "EN|1000003|||K9NEW|L|L01000003|Newman, Nora|Nora||Newman|||||2 New Rd|Worcester|MA|"
            "01608|||000|0001000003|I||||||\r\n"));
  // Tuesday: K9AAA granted again.
  make("tue.zip", file("tue_hd.dat", "HD|1000001|||K9AAA|A|HA|12/15/2026|12/15/2036|\r\n"), empty,
       empty);
  import_uls_with_changes(*db_, scratch("full.zip"), {scratch("mon.zip")}, kAsOf, progress_);
  EXPECT_FALSE(db_->find_station("K9AAA")) << "cancelled";
  EXPECT_EQ("2034-05-05", station("K9CCC").expires) << "renewed";
  EXPECT_EQ("Nora Newman", station("K9NEW").full_name);
  EXPECT_EQ("E", station("K9NEW").licence_class);
  EXPECT_EQ("K9BBB", station("K9NEW").previous_call_sign);
  EXPECT_EQ("Mike Middle", station("K9BBB").full_name) << "the call sign's other licence";

  import_uls_with_changes(*db_, scratch("full.zip"), {scratch("mon.zip"), scratch("tue.zip")},
                          kAsOf, progress_);
  EXPECT_EQ("2036-12-15", station("K9AAA").expires) << "the later change file wins";
  EXPECT_EQ("Jane A Doe", station("K9AAA").full_name) << "its EN row still from the full file";
}

TEST_F(UlsChangesTest, ChangeFileOfAnotherKindIsRefusedBeforeAnythingChanges) {
  import_uls(*db_, {scratch("full.zip")}, kAsOf, progress_);
  const auto rows = testing::all_rows(*db_, "stations");
  testing::make_zip(scratch("other.zip"),
                    {{"amateur_delim.txt", testing::testdata("amateur_delim.txt")}});
  EXPECT_THROW(
      import_uls_with_changes(*db_, scratch("full.zip"), {scratch("other.zip")}, kAsOf, progress_),
      ImportError);
  EXPECT_EQ(rows, testing::all_rows(*db_, "stations"));
}

}  // namespace
}  // namespace callsignd
