// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// The real drovik-fbb --export-wp and --rebuild, with the real corvane, in
// a scratch BBS laid out as FBB lays out its own: the server directory
// with the request server's files, FBB's white pages in DATA/wp/wp.sys, the
// import file, and an fbbgetconf on PATH that prints the settings FBB's
// own would. What they leave is compared byte for byte, the new lookup
// file with what corvane itself builds from the same HLOOKUP.KX.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/testing/scratch_dir.h"
#include "drovik_fbb/testing/white_pages_fixture.h"
#include "fbb_layout.h"
#include "program_run.h"

namespace {

namespace fs = std::filesystem;
using common::testing::ScratchDir;
using drovik_fbb::testing::killed;
using drovik_fbb::testing::record;

const std::string kDrovikFbb = DROVIK_FBB_PROGRAM;
const std::string kCorvane = CORVANE_PROGRAM;
const std::string kExamples = EXAMPLES_DIR;

// Stations whose call signs need no place data: the build asks no service.
const std::string kWhitePages =
    record("G4ABC", "GB7LDN.#LDN.GBR.EU") + killed(record("G0DEL", "GB7LDN.#LDN.GBR.EU")) +
    record("DL1XYZ", "DB0BER.#BLN.DEU.EU") + record("XE1AA", "XE1BBS.MEX.NOAM");
const std::string kExport =
    "G4ABC       .GB7LDN.#LDN.GBR.EU\r\n"
    "DL1XYZ      .DB0BER.#BLN.DEU.EU\r\n"
    "XE1AA       .XE1BBS.MEX.NOAM\r\n";
constexpr const char* kOldLookup = "OLD1AA      .OLDBBS.EU  261201\r\n";

class FbbRebuild : public ::testing::Test {
 protected:
  void SetUp() override {
    // Laid out anew for each case of a table.
    sdir_ = dir_.path() + "/server";
    fs::remove_all(sdir_);
    fs::remove_all(dir_.path() + "/data");
    system_tests::lay_out_server_dir(
        sdir_, kExamples, kDrovikFbb,
        {"DROVIK.CFG", "DROVIK.REP", "DROVIK.TRL", "ROTATE.TRL", "TESSEL.CFG"});
    dir_.write("server/HLOOKUP.YP", kOldLookup);
    fs::create_directories(dir_.path() + "/data/mail");
    dir_.write("data/wp/wp.sys", kWhitePages);
    system_tests::write_fbbgetconf(dir_,
                                   "s serv\tQUERYX  drovik-fbb   Yellow pages\n"
                                   "s sdir\t" +
                                       sdir_ + "\ns data\t" + dir_.path() + "/data\ns impo\t" +
                                       import_file() + "\ns syso\tN0SYS\n");
  }

  std::string import_file() const { return dir_.path() + "/data/mail/mail.in"; }

  // drovik-fbb with `option` in the server directory, standard input
  // /dev/null; no callsign service in its runtime directory.
  int run(const std::string& option, const std::string& env = "") {
    const std::string command = "cd " + robustness::quoted(sdir_) + " && exec </dev/null >" +
                                robustness::quoted(dir_.path() + "/stdout") + " 2>" +
                                robustness::quoted(dir_.path() + "/stderr") +
                                " && PATH=" + robustness::quoted(dir_.path() + "/bin") +
                                ":$PATH CORVANE_PROGRAM=" + robustness::quoted(kCorvane) +
                                " XDG_RUNTIME_DIR=" + robustness::quoted(dir_.path()) + " " + env +
                                " exec ./drovik-fbb " + option;
    return robustness::run_command(command).status;
  }

  std::string server_file(const std::string& name) const {
    return robustness::read_file(sdir_ + "/" + name);
  }
  bool server_has(const std::string& name) const { return fs::exists(sdir_ + "/" + name); }
  std::string said(const std::string& stream) const {
    return robustness::read_file(dir_.path() + "/" + stream);
  }

  // What corvane alone builds from HLOOKUP.KX `input` with `keys`, as the
  // file `output`.
  static std::string corvane_builds(const std::string& input, const std::string& keys,
                                    const std::string& output) {
    ScratchDir copy;
    copy.write("HLOOKUP.KX", input);
    robustness::run_command("printf '%s' " + robustness::quoted(keys) +
                            " | XDG_RUNTIME_DIR=" + robustness::quoted(copy.path()) + " " +
                            robustness::quoted(kCorvane) + " >/dev/null 2>&1");
    return copy.read(output);
  }

  void use_lookup_file(const std::string& name) {
    std::string config = server_file("DROVIK.CFG");
    config.replace(config.find("HLOOKUP.YP"), 10, name);
    dir_.write("server/DROVIK.CFG", config);
  }

  ScratchDir dir_;
  std::string sdir_;
};

TEST_F(FbbRebuild, ExportWritesHlookupKxFromTheWhitePages) {
  EXPECT_EQ(run("--export-wp"), 0);
  EXPECT_EQ(server_file("HLOOKUP.KX"), kExport);
  EXPECT_EQ(said("stdout"), "Exported 3 stations from " + dir_.path() +
                                "/data/wp/wp.sys to HLOOKUP.KX, passed over 1 records (202 "
                                "bytes a record).\n");
  EXPECT_EQ(said("stderr"), "");
  EXPECT_FALSE(server_has("WPEXPORT.NEW"));
  EXPECT_NE(server_file("drovik-fbb.log").find(" export-wp: Exported 3 stations"),
            std::string::npos);
}

TEST_F(FbbRebuild, ExportRefusesWhatIsNotTheWhitePages) {
  dir_.write("server/HLOOKUP.KX", kExport);
  dir_.write("data/wp/wp.sys", std::string(606, '\x01'));
  EXPECT_EQ(run("--export-wp"), 1);
  EXPECT_EQ(server_file("HLOOKUP.KX"), kExport);
  EXPECT_EQ(said("stdout"), "");
  EXPECT_EQ(said("stderr"), "drovik-fbb: " + dir_.path() +
                                "/data/wp/wp.sys: its records are neither of 202 nor of 194 "
                                "bytes: not FBB's white pages; HLOOKUP.KX is left as it was\n");
}

TEST_F(FbbRebuild, RebuildBuildsTheFileDrovikSearches) {
  EXPECT_EQ(run("--rebuild"), 0) << said("stderr");
  EXPECT_EQ(server_file("HLOOKUP.YP"), corvane_builds(kExport, "Y", "HLOOKUP.YP"));
  EXPECT_EQ(server_file("HLOOKUP.KX"), kExport);
  EXPECT_EQ(said("stdout"), "Rebuilt HLOOKUP.YP: 3 stations exported from " + dir_.path() +
                                "/data/wp/wp.sys, 3 records in the new lookup file.\n");
  EXPECT_FALSE(fs::exists(import_file()));
  EXPECT_NE(server_file("drovik-fbb.log").find(" rebuild: Rebuilt HLOOKUP.YP: 3 stations"),
            std::string::npos);
}

// Where drovik searches HLOOKUP.KX itself, the build goes over the export;
// the builder's HLOOKUP.BAK then holds the export.
TEST_F(FbbRebuild, RebuildOverTheExportKeepsTheExportAsBak) {
  use_lookup_file("HLOOKUP.KX");
  dir_.write("server/HLOOKUP.KX", kOldLookup);
  EXPECT_EQ(run("--rebuild"), 0) << said("stderr");
  EXPECT_EQ(server_file("HLOOKUP.KX"), corvane_builds(kExport, "H", "HLOOKUP.KX"));
  EXPECT_EQ(server_file("HLOOKUP.BAK"), kExport);
  EXPECT_FALSE(server_has("WPLOOKUP.OLD"));
}

// Every failure leaves the lookup file as it was, exits 1, says why on
// standard error and in the log, and tells the sysop through FBB.
TEST_F(FbbRebuild, AFailedRebuildKeepsTheOldLookupFileAndTellsTheSysop) {
  dir_.write("bin/slow-corvane", "#!/bin/sh\nexec sleep 30\n");
  ::chmod((dir_.path() + "/bin/slow-corvane").c_str(), 0755);
  const struct {
    const char* name;
    const char* lookup;  // DROVIK.CFG's lookup file
    std::string wp;      // wp.sys
    const char* env;
    const char* cause;  // in the notice and on standard error
  } cases[] = {
      {"no service for place data", "HLOOKUP.YP", record("W1AW", "W1BOS.#EMA.MA.USA.NOAM"), "",
       "The builder ended with exit status 2."},
      {"the same over the export", "HLOOKUP.KX", record("W1AW", "W1BOS.#EMA.MA.USA.NOAM"), "",
       "The builder ended with exit status 2."},
      {"not the white pages", "HLOOKUP.YP", std::string(606, '\x01'), "", "The export failed: "},
      {"the time limit", "HLOOKUP.YP", kWhitePages,
       "DROVIK_FBB_REBUILD_TIME_LIMIT=1 CORVANE_PROGRAM=slow-corvane",
       "The builder did not finish within 1 seconds and was stopped"},
      {"no builder", "HLOOKUP.YP", kWhitePages, "CORVANE_PROGRAM=no-such-corvane",
       "The builder (no-such-corvane) could not be started."},
  };
  for (const auto& c : cases) {
    SetUp();
    use_lookup_file(c.lookup);
    dir_.write(std::string("server/") + c.lookup, kOldLookup);
    dir_.write("data/wp/wp.sys", c.wp);
    if (fs::exists(import_file())) fs::remove(import_file());
    EXPECT_EQ(run("--rebuild", c.env), 1) << c.name;
    EXPECT_EQ(server_file(c.lookup), kOldLookup) << c.name;
    EXPECT_FALSE(server_has("WPLOOKUP.OLD")) << c.name;
    EXPECT_FALSE(server_has("CORVANE.NEW")) << c.name;
    EXPECT_EQ(said("stdout"), "") << c.name;
    EXPECT_NE(said("stderr").find("drovik-fbb: " + std::string(c.cause)), std::string::npos)
        << c.name << ": " << said("stderr");
    const std::string notice = robustness::read_file(import_file());
    EXPECT_EQ(notice.rfind("SP N0SYS < QUERYX\r\n", 0), 0u) << c.name << ": " << notice;
    EXPECT_NE(notice.find("drovik-fbb: the rebuild of " + std::string(c.lookup) + " failed\r\n"),
              std::string::npos)
        << c.name;
    EXPECT_NE(notice.find(c.cause), std::string::npos) << c.name << ": " << notice;
    EXPECT_NE(notice.find("The lookup file the request server reads is left as it was."),
              std::string::npos)
        << c.name;
    EXPECT_NE(server_file("drovik-fbb.log").find(" rebuild failed: " + std::string(c.cause)),
              std::string::npos)
        << c.name;
  }
}

}  // namespace
