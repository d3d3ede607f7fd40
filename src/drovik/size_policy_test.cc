// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the size policy: which TESSEL.CFG rule fits which return
// address, what the rule's number, hold mark and factor set, and the
// defaults from DROVIK.CFG.

#include "drovik/size_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "drovik/testing/reply_test.h"

namespace drovik {
namespace {

constexpr const char* kHierarchical = "N0CALL@N0BOARD.#NE.MA.USA.NOAM";

class SizePolicy : public testing::ReplyTest {
 protected:
  SizePolicy() {
    state_.config.base_size_limit = 1500;
    state_.config.default_split_size = 900;
  }

  void apply(const std::string& address) {
    limits_ = apply_size_policy(fake_.platform.files, state_.config, address);
  }

  SizeLimits limits_;
};

struct PolicyCase {
  std::string rules;
  std::string address;
  double limit;
  double split;
  bool hold;
};

TEST_F(SizePolicy, FirstMatchingRuleSetsTheSizes) {
  const PolicyCase cases[] = {
      // LOCAL: senders without a hierarchical address.
      {"LOCAL 300\r\n", "N0CALL", 1500, 300, false},
      {"LOCAL 300\r\n", "N0CALL@N0BOARD", 1500, 300, false},
      {"LOCAL 300\r\n", kHierarchical, 1500, 900, false},
      // A key ending in "." matches anywhere, any other only at the end.
      {"#NE. 400\r\n", kHierarchical, 1500, 400, false},
      {"NOAM 500\r\n", kHierarchical, 1500, 500, false},
      {"USA 500\r\n", kHierarchical, 1500, 900, false},
      {"noam 500\r\n", kHierarchical, 1500, 500, false},
      {"NOAM 500\r\n", "n0call@n0board.#ne.ma.usa.noam", 1500, 900, false},
      // Order is precedence; comments, indented ones too, are skipped.
      {"#NE. 400\r\nNOAM 500\r\n", kHierarchical, 1500, 400, false},
      {";NOAM 200\r\n  ; NOAM 250\r\nNOAM 500\r\n", kHierarchical, 1500, 500, false},
      // Empty keys match every sender: empty line, no blank, indented line.
      {"\r\nNOAM 500\r\n", kHierarchical, 1500, 900, false},
      {"NOAM\r\nNOAM 500\r\n", kHierarchical, 1500, 900, false},
      {"700\r\nNOAM 500\r\n", kHierarchical, 1500, 700, false},
      {"  650\r\nNOAM 500\r\n", kHierarchical, 1500, 650, false},
      // Hold mark anywhere in any case; THRESHOLD holds too.
      {"NOAM 600 HOLD\r\n", kHierarchical, 1500, 600, true},
      {"NOAM 600 hold\r\n", kHierarchical, 1500, 600, true},
      {"NOAM 600 THRESHOLD\r\n", kHierarchical, 1500, 600, true},
      {"EURO 600 HOLD\r\n", kHierarchical, 1500, 900, false},
      // Factor on the matching line; on the last line read when none matched,
      // whatever its kind; a factor too small gives 500, none gives the base.
      {"NOAM 600 *2\r\nEURO 100 *5\r\n", kHierarchical, 3000, 600, false},
      {"EURO 600 *3\r\n", kHierarchical, 4500, 900, false},
      {"EURO 600\r\n; all others *3\r\n", kHierarchical, 4500, 900, false},
      {"EURO 600 *3\r\nASIA 300\r\n", kHierarchical, 1500, 900, false},
      {"NOAM 600 *0.1\r\n", kHierarchical, 500, 600, false},
      {"NOAM 600 *\r\n", kHierarchical, 1500, 600, false},
      {"NOAM 600 HOLD *1.5", kHierarchical, 2250, 600, true},
      {"", kHierarchical, 1500, 900, false},
  };
  for (const PolicyCase& c : cases) {
    write(kSizePolicyName, c.rules);
    apply(c.address);
    EXPECT_EQ(c.limit, limits_.reply_size_limit) << c.rules << " for " << c.address;
    EXPECT_EQ(c.split, limits_.split_size) << c.rules << " for " << c.address;
    EXPECT_EQ(c.hold, limits_.hold_reply) << c.rules << " for " << c.address;
  }
}

TEST_F(SizePolicy, WithoutRulesFileTheDefaultsApply) {
  apply(kHierarchical);
  EXPECT_EQ(1500, limits_.reply_size_limit);
  EXPECT_EQ(900, limits_.split_size);
  EXPECT_FALSE(limits_.hold_reply);
}

TEST_F(SizePolicy, NextRequestDoesNotInheritTheRuleOfTheLast) {
  write(kSizePolicyName, "LOCAL 300 HOLD *2\r\n");
  apply("N0CALL");
  EXPECT_EQ(300, limits_.split_size);
  apply(kHierarchical);
  EXPECT_EQ(900, limits_.split_size);
  EXPECT_FALSE(limits_.hold_reply);
  // The factor stands on the last line read, matching or not.
  EXPECT_EQ(3000, limits_.reply_size_limit);
}

}  // namespace
}  // namespace drovik
