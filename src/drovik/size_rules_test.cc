// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Tests of the reading of a TESSEL.CFG line: the fields both the run and
// the set-up check take from it.

#include "drovik/size_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace drovik {
namespace {

struct RuleCase {
  std::string line;
  bool comment;
  std::string key;
  double split_size;
  bool hold;
  std::string hold_in_word;
  bool has_factor;
  double factor;
};

TEST(SizeRules, ReadsEachFieldWhereTheRunLooksForIt) {
  const RuleCase cases[] = {
      {"noam 500", false, "NOAM", 500, false, "", false, 0},
      {".#NNJ. 900 HOLD *2", false, ".#NNJ.", 900, true, "", true, 2},
      {".#NNJ. THRESHOLD 900", false, ".#NNJ.", 0, true, "THRESHOLD", false, 0},
      {"EU 300 hold2", false, "EU", 300, true, "hold2", false, 0},
      {"EU 300 *", false, "EU", 300, false, "", true, 0},
      {"EU 300 * 1.5 *4", false, "EU", 300, false, "", true, 1.5},
      // Empty keys: no blank, an indented line, an empty line.
      {"NOAM", false, "", 0, false, "", false, 0},
      {"  650", false, "", 650, false, "", false, 0},
      {"", false, "", 0, false, "", false, 0},
      // A comment is no rule; only its factor is read.
      {"  ; all others HOLD *3", true, "", 0, false, "", true, 3},
  };
  for (const RuleCase& c : cases) {
    const SizeRule rule = parse_size_rule(c.line, 7);
    EXPECT_EQ(7, rule.line_number) << c.line;
    EXPECT_EQ(c.line, rule.text) << c.line;
    EXPECT_EQ(c.comment, rule.comment) << c.line;
    EXPECT_EQ(c.key, rule.key) << c.line;
    EXPECT_EQ(c.split_size, rule.split_size) << c.line;
    EXPECT_EQ(c.hold, rule.hold) << c.line;
    EXPECT_EQ(c.hold_in_word, rule.hold_in_word) << c.line;
    EXPECT_EQ(c.has_factor, rule.has_factor) << c.line;
    EXPECT_EQ(c.factor, rule.factor) << c.line;
    EXPECT_EQ(!c.comment && c.key.empty(), rule.matches_every_sender()) << c.line;
  }
}

}  // namespace
}  // namespace drovik
