// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the update's addresses: the public defaults, --source-dir, the
// settings file's lines and the ones it refuses.

#include "callsignd/update_sources.h"

#include <gtest/gtest.h>

#include <map>

#include "common/testing/map_environment.h"

namespace callsignd {
namespace {

// Checks how the update's addresses are put together, without a network or a real settings file.
// Expected addresses are mostly written out in full, so a changed folder, file name or slash shows
// up here. Settings text is handed straight to apply_settings, under the name update.conf that its
// errors must repeat. The environment is a map, which keeps the tester's own HOME and
// XDG_CONFIG_HOME out of the results.
TEST(UpdateSources, PublicAddresses) {
  const UpdateSources s = public_sources();
  EXPECT_EQ("https://data.fcc.gov/download/pub/uls/complete/l_amat.zip", s.uls);
  EXPECT_EQ("https://data.fcc.gov/download/pub/uls/daily/", s.uls_daily);
  EXPECT_EQ("https://apc-cap.ic.gc.ca/datafiles/amateur_delim.zip", s.canada);
  EXPECT_EQ("https://download.geonames.org/export/zip/US.zip", s.postal);
}

TEST(UpdateSources, SourceDirHoldsEveryFile) {
  // With and without the closing slash, the base has to give identical addresses, with neither a
  // doubled nor a missing slash.
  for (const char* base : {"http://127.0.0.1:8080/mirror", "http://127.0.0.1:8080/mirror/"}) {
    const UpdateSources s = sources_in(base);
    EXPECT_EQ("http://127.0.0.1:8080/mirror/l_amat.zip", s.uls) << base;
    EXPECT_EQ("http://127.0.0.1:8080/mirror/", s.uls_daily) << base;
    EXPECT_EQ("http://127.0.0.1:8080/mirror/amateur_delim.zip", s.canada) << base;
    EXPECT_EQ("http://127.0.0.1:8080/mirror/US.zip", s.postal) << base;
  }
  EXPECT_EQ("/srv/files/US.zip", sources_in("/srv/files").postal);
  // Joins a daily name the way a caller does, which works because uls_daily already ends in a
  // slash.
  EXPECT_EQ("/srv/files/l_am_mon.zip",
            address_in(sources_in("/srv/files").uls_daily, "l_am_mon.zip"));
}

TEST(UpdateSources, SettingsReplaceTheAddressesTheyName) {
  // Each line tries another form: a comment, a blank line, a CR LF ending, no blanks round the
  // equals sign but some at both ends, and a last line without a newline.
  const UpdateSources s = apply_settings(public_sources(),
                                         "# a mirror for the US files\n"
                                         "\n"
                                         "uls = http://mirror/l_amat.zip\r\n"
                                         "  uls-daily=http://mirror/daily/  \n"
                                         "postal = /srv/geonames/US.zip",
                                         "update.conf");
  EXPECT_EQ("http://mirror/l_amat.zip", s.uls);
  EXPECT_EQ("http://mirror/daily/", s.uls_daily);
  // No line names canada, so it keeps the public address.
  EXPECT_EQ(public_sources().canada, s.canada);
  EXPECT_EQ("/srv/geonames/US.zip", s.postal);
}

TEST(UpdateSources, SettingsRefuseWhatTheyDoNotKnow) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"uls http://mirror/l_amat.zip\n", "update.conf line 1: not KEY = ADDRESS"},
      {"# fine\ncanda = http://mirror/x.zip\n", "update.conf line 2: not KEY = ADDRESS"},
      {"canada =\n", "update.conf line 1: not KEY = ADDRESS"},
  };
  for (const auto& c : cases) {
    try {
      apply_settings(public_sources(), c.text, "update.conf");
      // Reached when nothing was thrown. ADD_FAILURE does not stop the test, so the remaining
      // cases still run.
      ADD_FAILURE() << c.text;
    } catch (const SettingsError& error) {
      // Position 0 means the message starts with the expected text; the list of keys that follows
      // is left unchecked.
      EXPECT_EQ(0u, std::string(error.what()).find(c.message)) << c.text << error.what();
    }
  }
}

TEST(UpdateSources, SettingsFileUnderXdgConfigHome) {
  using common::testing::MapEnvironment;
  EXPECT_EQ("/home/sysop/.config/callsign-service/update.conf",
            default_settings_path(
                MapEnvironment(std::map<std::string, std::string>{{"HOME", "/home/sysop"}})));
  EXPECT_EQ("/cfg/callsign-service/update.conf",
            default_settings_path(MapEnvironment(std::map<std::string, std::string>{
                {"HOME", "/home/sysop"}, {"XDG_CONFIG_HOME", "/cfg"}})));
  // A missing file gives the public addresses instead of an error.
  EXPECT_EQ(public_sources().uls, read_settings("/nonexistent/update.conf").uls);
}

}  // namespace
}  // namespace callsignd
