// Copyright the bbs-directory authors. Licensed under the MIT licence.

#include "drovik/bbs_address.h"

#include <gtest/gtest.h>

#include <string>

namespace drovik {
namespace {

TEST(BbsAddress, HierarchicalAddressesPassAndRoutesABbsCannotReadDoNot) {
  struct Case {
    std::string home;
    bool passes;
  };
  const Case cases[] = {
      {"W1BBS.#EMA.MA.USA.NOAM", true},
      {"W1BBS", true},
      {"w1bbs.#ema.ma.usa.noam", true},  // taken as written; the BBS upper-cases
      {"VE2QC.#QC.QC.CAN.NOAM", true},
      {"N0BBS.#TST.USA.NOAM", true},
      {"ABCDEF.#ABCDE", true},  // six characters is the most a field has
      {"", false},              // "@" followed by a blank
      {"example.com", false},   // an e-mail domain: its first field has 7
      {"W1BBSXX", false},
      {"W1BBS.#BOSTON", false},
      {"#EMA.MA", false},  // the first field is the BBS's call sign
      {"W1BBS.", false},
      {".W1BBS", false},
      {"W1BBS..USA", false},
      {"W1BBS.#EMA.MA\t.USA", false},
      {"W1-BBS", false},
      {"W1BBS.MA-1", false},
      {std::string("W1BBS.\xC9MA"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_bbs_address(c.home), c.passes) << '"' << c.home << '"';
}

}  // namespace
}  // namespace drovik
