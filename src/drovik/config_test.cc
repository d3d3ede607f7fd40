// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/config.h"

#include <gtest/gtest.h>

#include "common/execution_error.h"
#include "common/testing/scratch_dir.h"
#include "drovik/testing/fake_run_platform.h"

namespace drovik {
namespace {

// Writes the given bytes as the configuration file in a scratch directory and reads them back
// through read_config, so a test states only the bytes and the values it expects. Covered are the
// way lines become values, the default and floor of the size limit, and the error for too few
// values.
class ConfigTest : public ::testing::Test {
 protected:
  Config read(const std::string& bytes) {
    dir_.write(kConfigName, bytes);
    return read_config(fake_.platform.files);
  }

  common::testing::ScratchDir dir_;
  testing::FakeRunPlatform fake_;
};

TEST_F(ConfigTest, ValuesAreUpperCasedTrimmedAndEmptyLinesSkipped) {
  // The input mixes CR LF, lone LF and lone CR; the lone CR after three blanks ends the empty
  // third value.
  const Config config = read(
      "n0bbs\r\n\r\n  queryx@n0bbs \r\n\n   \r/home/bbs/hlookup.yp\r\n2000\r\n900\r\nextra\r\n");
  EXPECT_EQ("N0BBS", config.bbs_call);
  EXPECT_EQ("QUERYX@N0BBS", config.reply_from);
  EXPECT_EQ("", config.data_dir);  // a line of blanks is a value, the empty one
  EXPECT_EQ("/HOME/BBS/HLOOKUP.YP", config.lookup_path);
  EXPECT_EQ(2000, config.base_size_limit);
  EXPECT_EQ(900, config.default_split_size);
}

TEST_F(ConfigTest, SizeLimitDefaultsAndFloor) {
  // Zero is replaced before the floor applies, so "0" gives 1500 while "300" and "-5" rise to 500.
  const struct {
    const char* value;
    double limit;
  } cases[] = {{"0", 1500},    {" ", 1500},        {"LOTS", 1500}, {"300", 500},
               {"499.9", 500}, {"700 bytes", 700}, {"1E4", 10000}, {"-5", 500}};
  for (const auto& c : cases) {
    const Config config = read(std::string("A\r\nB\r\nC\r\nD\r\n") + c.value + "\r\n \r\n");
    EXPECT_EQ(c.limit, config.base_size_limit) << c.value;
    EXPECT_EQ(0, config.default_split_size) << c.value;
  }
}

TEST_F(ConfigTest, TooFewValuesIsInputPastEnd) {
  try {
    // Only five lines hold anything, so the sixth read runs past the end.
    read("A\r\nB\r\n\r\nC\r\nD\r\n1500\r\n\r\n");
    FAIL() << "no error";
  } catch (const common::ExecutionError& error) {
    EXPECT_EQ(common::kInputPastEnd, error.code());
  }
}

}  // namespace
}  // namespace drovik
