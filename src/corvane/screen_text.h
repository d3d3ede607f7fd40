// Copyright the bbs-directory authors. Licensed under the MIT licence.
//
// Numbers and columns as the builder's screen shows them: a number has a
// blank where its sign would stand and one blank after it, and a label
// written with a zone break is padded to the next print zone of 14 columns.
// The passes that show a line a record hold their lines and write them in
// pieces.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/console.h"

namespace corvane {

// " 5 ", "-1 ". The builder's counts and sizes are whole numbers.
std::string screen_number(std::int64_t value);

// Lines for the screen, held and written in pieces of about 32 KiB, so
// that a pass showing a line a record makes one write a piece. What is
// held is written when asked and when the holder goes: a failure's report
// then follows the lines shown before it.
class HeldScreen {
 public:
  explicit HeldScreen(common::Console& console) : console_(console) {}
  ~HeldScreen() { show(); }
  HeldScreen(const HeldScreen&) = delete;
  HeldScreen& operator=(const HeldScreen&) = delete;

  // Holds `text` and the end of its line.
  void add_line(std::string_view text);

  // Writes what is held.
  void show() noexcept;

 private:
  common::Console& console_;
  std::string held_;
};

// `label` followed by blanks up to the start of the next print zone
// (columns 1, 15, 29, ...); a label that ends just before a zone still gets
// the whole next zone's blanks up to it.
std::string to_next_zone(std::string_view label);

}  // namespace corvane
