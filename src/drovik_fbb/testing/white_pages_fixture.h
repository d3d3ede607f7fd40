// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Records of wp.sys as xfbbd writes them, for the tests of the white pages'
// reader and export.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "drovik_fbb/white_pages.h"

namespace drovik_fbb::testing {

// One record as xfbbd writes it: zeroed, then the fields; `dates` is the
// width of each of the two dates (8 in the 202-byte layout, 4 in the other).
inline std::string record(std::string_view call, std::string_view home, std::size_t dates = 8,
                          std::string_view name = "Joe") {
  std::string r(dates == 8 ? kWideRecord : kNarrowRecord, '\0');
  r.replace(0, call.size(), call);
  r.replace(7, name.size(), name);
  r[21] = 'U';
  r[22] = 1;
  const std::uint32_t when = 0x6b2ec1c3;  // 2026-12-25 19:19:31 UTC
  for (std::size_t date = 0; date < 2; ++date) {
    for (std::size_t byte = 0; byte < 4; ++byte) {
      r[24 + date * dates + byte] = static_cast<char>((when >> (8 * byte)) & 0xff);
    }
  }
  const std::size_t home_at = 24 + 2 * dates;
  r.replace(home_at, home.size(), home);
  r.replace(home_at + 41, home.size(), home);  // the temporary home
  return r;
}

// The record as the sysop's kill leaves it.
inline std::string killed(std::string r) {
  r[0] = '\0';
  r[r.size() == kWideRecord ? 40 : 32] = '\0';
  return r;
}

}  // namespace drovik_fbb::testing
