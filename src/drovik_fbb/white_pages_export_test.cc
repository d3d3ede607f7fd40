// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The export of wp.sys into HLOOKUP.KX on a scratch directory: the builder's
// lines, and every refusal or failing write leaving the old HLOOKUP.KX as
// it was and no new file behind.

#include "drovik_fbb/white_pages_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/execution_error.h"
#include "common/testing/fault_file_system.h"
#include "common/testing/scratch_dir.h"
#include "drovik_fbb/rebuild.h"
#include "drovik_fbb/testing/white_pages_fixture.h"

namespace drovik_fbb {
namespace {

using common::testing::FaultFileSystem;
using testing::killed;
using testing::record;

// Runs the export against real files in a scratch directory, with a fault-injecting file system
// between the two. Each export test first puts this line in HLOOKUP.KX, so that a replaced file
// can be told from one left alone. The fixture's export_with turns the outcome into text, empty
// for success, and keeps the counts for the tests to compare. Two plain tests at the end check the
// path of wp.sys and the keys given to the builder.
constexpr const char* kOldExport = "W1OLD       .W1BOS.#EMA.MA.USA.NOAM\r\n";

class WhitePagesExport : public ::testing::Test {
 protected:
  // The export's failure text, or "" when it wrote HLOOKUP.KX.
  std::string export_with(const std::function<void(FaultFileSystem&)>& arm = {}) {
    // A new wrapper for each call, so a fault armed for one case does not reach the next.
    FaultFileSystem faults(*posix_);
    if (arm) arm(faults);
    try {
      // The name is relative, so the scratch directory has to be the current one. count_ is
      // assigned on success alone; after a failure it keeps its earlier value.
      count_ = export_white_pages(faults, "wp.sys");
      return "";
    } catch (const ExportFailure& failure) {
      return failure.what();
    }
  }

  common::testing::ScratchDir dir_;
  std::unique_ptr<common::FileSystem> posix_ = common::make_posix_file_system();
  ExportCount count_;
};

TEST_F(WhitePagesExport, WritesOneLineAStationWithAHome) {
  dir_.write("HLOOKUP.KX", kOldExport);
  // Five whole records and 100 bytes of a sixth. The three passed over are the killed K1DEL, K2NOH
  // without a home, and the second W1AW, whose other home must not replace the first.
  dir_.write("wp.sys", record("N0SYS", "N0BBS.#TST.USA.NOAM") + killed(record("K1DEL", "X")) +
                           record("W1AW", "W1BOS.#EMA.MA.USA.NOAM") + record("K2NOH", "") +
                           record("W1AW", "N0BBS.#TST.USA.NOAM") +
                           record("VE3FAK", "VE3TOR.#TOR.ON.CAN.NOAM").substr(0, 100));
  ASSERT_EQ(export_with(), "");
  EXPECT_EQ(dir_.read("HLOOKUP.KX"),
            "N0SYS       .N0BBS.#TST.USA.NOAM\r\n"
            "W1AW        .W1BOS.#EMA.MA.USA.NOAM\r\n");
  EXPECT_EQ(count_.stations, 2u);
  EXPECT_EQ(count_.passed_over, 3u);
  EXPECT_EQ(count_.partial_bytes, 100u);
  EXPECT_EQ(count_.record_size, kWideRecord);
  // The exact listing also proves that the temporary file was renamed away.
  EXPECT_EQ(dir_.files(), (std::vector<std::string>{"HLOOKUP.KX", "wp.sys"}));
  EXPECT_EQ(describe(count_),
            "Exported 2 stations from wp.sys to HLOOKUP.KX, passed over 3 records (202 bytes a "
            "record).");
}

// What FBB's white pages are not, and a disk that fails the new file: the
// old HLOOKUP.KX stays, whole, and nothing of the new one is left.
TEST_F(WhitePagesExport, RefusesAndFailsWithTheOldFileAsItWas) {
  // Neither this nor the text file below has a NUL in its first 7 bytes, so no call sign ends in
  // its field. The text file's 404 bytes are exactly two wide records, which shows that a fitting
  // size is not enough.
  std::string garbage(3 * kWideRecord, '\x01');
  const std::string good = record("N0SYS", "N0BBS.#TST.USA.NOAM");
  const struct {
    const char* name;
    std::string wp;  // "" for no wp.sys
    std::function<void(FaultFileSystem&)> arm;
    const char* says;
  } cases[] = {
      {"no white pages yet", "", {}, "wp.sys does not exist"},
      {"neither layout fits", garbage, {}, "wp.sys: its records are neither of 202 nor of 194"},
      {"a text file", std::string(404, 'A'), {}, "not FBB's white pages"},
      {"an empty file", std::string(), {}, "wp.sys holds no station with a home BBS"},
      {"only killed records", killed(good), {}, "wp.sys holds no station with a home BBS"},
      {"unreadable", good, [](FaultFileSystem& f) { f.refuse_read("wp.sys", 5); },
       "wp.sys cannot be read"},
      {"full disk", good, [](FaultFileSystem& f) { f.fill_disk_after(10); },
       "HLOOKUP.KX cannot be written (execution error 61); it is left as it was"},
      {"no new file", good, [](FaultFileSystem& f) { f.refuse_write(kExportTemporaryName, 13); },
       "HLOOKUP.KX cannot be written"},
  };
  for (const auto& c : cases) {
    dir_.write("HLOOKUP.KX", kOldExport);
    // The missing file and the empty file both have an empty `wp`, so the name tells them apart:
    // one must be absent, the other present with no bytes.
    if (std::string_view(c.name) == "no white pages yet") {
      std::filesystem::remove("wp.sys");
    } else {
      dir_.write("wp.sys", c.wp);
    }
    const std::string said = export_with(c.arm);
    // `says` is a part of the message, enough to show which check refused.
    EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
    EXPECT_EQ(dir_.read("HLOOKUP.KX"), kOldExport) << c.name;
    EXPECT_FALSE(dir_.exists(kExportTemporaryName)) << c.name;
  }
}

TEST(WhitePagesFile, IsInTheDataDirectory) {
  common::FbbSetup fbb;
  fbb.data_dir = "/var/ax25/fbb";
  EXPECT_EQ(white_pages_file(fbb), "/var/ax25/fbb/wp/wp.sys");
  fbb.data_dir = "/srv/fbb/data/";
  EXPECT_EQ(white_pages_file(fbb), "/srv/fbb/data/wp/wp.sys");
  fbb.data_dir.clear();
  EXPECT_THROW(white_pages_file(fbb), ExportFailure);
}

// The two bare default names have a key of their own; another name is typed after "S" and ended by
// a newline. A path that ends in HLOOKUP.YP is such a name, so the whole string is compared, not
// its last part.
TEST(BuilderKeys, ChooseTheFileDrovikSearches) {
  EXPECT_EQ(builder_keys("HLOOKUP.KX"), "H");
  EXPECT_EQ(builder_keys("HLOOKUP.YP"), "Y");
  EXPECT_EQ(builder_keys("YP.TXT"), "SYP.TXT\n");
  EXPECT_EQ(builder_keys("/SRV/BBS/HLOOKUP.YP"), "S/SRV/BBS/HLOOKUP.YP\n");
}

}  // namespace
}  // namespace drovik_fbb
